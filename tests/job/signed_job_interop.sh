#!/bin/sh
# Signed jobs and a plant's own tools, each checking what the other makes:
#   signed_job_interop.sh OPENSSL JQ HEX_FILE CLI...
# (CLI: tessaline-cli, with the wine that runs it for the Windows build). A job signed by
# `tessaline-cli job` verifies with `openssl dgst -verify` over the bytes the README's commands
# take out of it; a job signed by openssl, its signature put in by this script, is taken under
# --trust; and under --trust every job that is not exactly what a trusted key signed is refused
# with exit code 3, a trust file that cannot be used with exit code 2.
set -u
openssl=$1 jq=$2 hex=$3
shift 3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0

fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

# expect CODE WORDS -- ARGS: the command ends with CODE and its output holds WORDS (if any).
expect() {
  code=$1 words=$2
  shift 3
  out=$("$@" 2>&1)
  status=$?
  if [ "$status" -ne "$code" ] || { [ -n "$words" ] && ! printf '%s' "$out" | grep -q -- "$words"; }; then
    fail "$* ended $status saying '$out' (expected $code, '$words')"
  fi
}

# The README's commands: the signed bytes and the signature of JOB, checked with KEY.
openssl_verifies() {
  "$jq" -jcS 'del(.contentSha256, .signature.value)' "$1" >signed-bytes &&
    "$jq" -r .signature.value "$1" | base64 -d >signature.der &&
    "$openssl" dgst -sha256 -verify "$2" -signature signature.der signed-bytes >/dev/null 2>&1
}

# JOB's content hash made again as a hand would after an edit.
rehash() {
  sum=$("$jq" -jcS 'del(.contentSha256)' "$1" | sha256sum | cut -d' ' -f1)
  "$jq" --arg s "$sum" '.contentSha256 = $s' "$1" >rehashed.tmp && mv rehashed.tmp "$1"
}

cp "$hex" "$dir/fw.hex" || exit 1
cd "$dir" || exit 1

# Our key pair signs; openssl verifies over the documented bytes, and refuses an edited job.
expect 0 "key id" -- "$@" job keygen -o eng
expect 2 "never written over" -- "$@" job keygen -o eng
expect 0 "signed  key" -- "$@" job create fw.hex --chip C8051F320 -o ours.tjob --note "第二版 \"B\"" --sign eng.key
openssl_verifies ours.tjob eng.pub || fail "openssl refused the signature of our job"
expect 0 "" -- "$@" job show ours.tjob --signed-bytes ours.bytes
cmp -s signed-bytes ours.bytes || fail "jq's signed bytes are not ours"
"$jq" '.note = "rev C"' ours.tjob >edited.tjob && rehash edited.tjob
openssl_verifies edited.tjob eng.pub && fail "openssl took the signature of an edited job"

# openssl's key and signature, put in by hand: our program takes the job under --trust.
"$openssl" genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out plant.key 2>/dev/null
"$openssl" pkey -in plant.key -pubout -out plant.pub
id=$("$openssl" pkey -pubin -in plant.pub -outform DER | "$openssl" dgst -sha256 -r | cut -d' ' -f1)
expect 0 "signed  nobody" -- "$@" job create fw.hex --chip C8051F320 -o theirs.tjob
"$jq" --arg id "$id" '.signature = {algorithm: "ecdsa-p256-sha256", keyId: $id}' theirs.tjob >t.tmp
"$jq" -jcS 'del(.contentSha256)' t.tmp >theirs.bytes
"$openssl" dgst -sha256 -sign plant.key -out theirs.sig theirs.bytes
"$jq" --arg v "$(base64 -w0 theirs.sig)" '.signature.value = $v' t.tmp >theirs.tjob
rehash theirs.tjob
expect 0 "key $id  (trusted" -- "$@" job show theirs.tjob --trust plant.pub
expect 0 "key $id  (not checked" -- "$@" job show theirs.tjob
# One trust file of both keys takes both jobs; `job sign` moves a job to our key.
cat eng.pub plant.pub >both.pem
expect 0 "(trusted" -- "$@" job show ours.tjob --trust both.pem
expect 0 "(trusted" -- "$@" job show theirs.tjob --trust both.pem
cp theirs.tjob resigned.tjob
expect 0 "is replaced" -- "$@" job sign resigned.tjob --key eng.key
expect 0 "(trusted" -- "$@" job show resigned.tjob --trust eng.pub
expect 0 "signed  key $id" -- "$@" job sign resigned.tjob --key plant.key
expect 0 "(trusted" -- "$@" job show resigned.tjob --trust plant.pub

# Refused under --trust (exit code 3), however well the content hash matches.
"$jq" '.signature.value |= (.[0:20] + (if .[20:21] == "A" then "B" else "A" end) + .[21:])' \
  ours.tjob >damaged.tjob && rehash damaged.tjob
expect 0 "" -- "$@" job show edited.tjob
expect 3 "is not of this content" -- "$@" job show edited.tjob --trust eng.pub
expect 3 "is not of this content" -- "$@" job show damaged.tjob --trust eng.pub
expect 0 "not signed" -- "$@" job create fw.hex --chip C8051F320 -o unsigned.tjob
expect 3 "not signed" -- "$@" job show unsigned.tjob --trust eng.pub
expect 3 "which is not among the keys of plant.pub" -- "$@" job show ours.tjob --trust plant.pub
expect 3 "not signed" -- "$@" download --job unsigned.tjob --trust eng.pub --simulate
expect 3 "is not of this content" -- "$@" station --job edited.tjob --trust eng.pub --simulate
expect 0 "" -- "$@" download --job ours.tjob --trust eng.pub --simulate --quiet

# A trust file that cannot be used is a usage error of its own (exit code 2).
printf 'not a key\n' >garbage.pem
expect 2 "cannot be read" -- "$@" job show ours.tjob --trust missing.pem
expect 2 "holds no public key" -- "$@" job show ours.tjob --trust garbage.pem
expect 2 "holds no public key" -- "$@" download --job ours.tjob --trust garbage.pem --simulate
expect 2 "no public key" -- "$@" station --job ours.tjob --trust eng.key --simulate
expect 2 "requires --job" -- "$@" download fw.hex --chip C8051F320 --trust eng.pub --simulate
expect 2 "no private key" -- "$@" job sign ours.tjob --key eng.pub

if [ "$failures" -ne 0 ]; then
  echo "$failures failed" >&2
  exit 1
fi
echo "openssl, jq and tessaline-cli agree on signed jobs"
