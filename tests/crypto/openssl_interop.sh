#!/bin/sh
# The layer and the openssl command line, each checking what the other makes:
#   openssl_interop.sh OPENSSL CRYPTO_TOOL...
# (CRYPTO_TOOL: tests/crypto/crypto_tool.cpp's program, with the wine that runs it for the Windows
# build). Keys of openssl's own making sign with us and verify with openssl, and the other way;
# what openssl makes that we must refuse is refused, and says why.
set -u
openssl=$1
shift
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0

fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

# expect CODE WORD -- ARGS: the tool ends with CODE and its output holds WORD.
expect() {
  code=$1 word=$2
  shift 3
  out=$("$@" 2>&1)
  status=$?
  if [ "$status" -ne "$code" ] || ! printf '%s' "$out" | grep -q -- "$word"; then
    fail "$* ended $status saying '$out' (expected $code, '$word')"
  fi
}

cd "$dir" || exit 1
printf 'the canonical content of a job\n' >message
printf 'the canonical content of a job.\n' >changed

# openssl's key signs with us; openssl verifies.
"$openssl" genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out theirs.key 2>/dev/null
"$openssl" pkey -in theirs.key -pubout -out theirs.pub
expect 0 ok -- "$@" sign theirs.key message ours-with-theirs.sig
"$openssl" dgst -sha256 -verify theirs.pub -signature ours-with-theirs.sig message >/dev/null ||
  fail "openssl refused our signature with its key"

# Our key and signature; openssl reads the key and verifies.
expect 0 ok -- "$@" keygen ours.key ours.pub
"$openssl" pkey -in ours.key -check -noout >/dev/null 2>&1 || fail "openssl refused our private key"
"$openssl" pkey -in ours.key -pubout | cmp -s - ours.pub || fail "our public key is not openssl's"
expect 0 ok -- "$@" sign ours.key message ours.sig
"$openssl" dgst -sha256 -verify ours.pub -signature ours.sig message >/dev/null ||
  fail "openssl refused our signature"
"$openssl" dgst -sha256 -verify ours.pub -signature ours.sig changed >/dev/null 2>&1 &&
  fail "openssl accepted our signature over a changed message"

# openssl's signature verifies with us; changed, it does not.
"$openssl" dgst -sha256 -sign theirs.key -out theirs.sig message
expect 0 valid -- "$@" verify theirs.pub message theirs.sig
expect 1 invalid -- "$@" verify theirs.pub changed theirs.sig
expect 1 invalid -- "$@" verify ours.pub message theirs.sig
head -c 20 theirs.sig >cut.sig
expect 2 malformed -- "$@" verify theirs.pub message cut.sig
{ cat theirs.sig && printf '\0'; } >longer.sig
expect 2 malformed -- "$@" verify theirs.pub message longer.sig

# The key id: the SHA-256 of the DER openssl writes.
id=$("$openssl" pkey -pubin -in theirs.pub -outform DER | "$openssl" dgst -sha256 -r | cut -d' ' -f1)
expect 0 "^$id" -- "$@" keyid theirs.pub

# Keys we refuse.
"$openssl" genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out rsa.key 2>/dev/null
"$openssl" pkey -in rsa.key -pubout -out rsa.pub
"$openssl" genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-384 -out p384.key 2>/dev/null
"$openssl" pkey -in p384.key -pubout -out p384.pub
"$openssl" pkcs8 -topk8 -in theirs.key -v2 aes-256-cbc -passout pass:secret -out encrypted.key
expect 3 other-algorithm -- "$@" sign rsa.key message x.sig
expect 3 other-algorithm -- "$@" verify rsa.pub message theirs.sig
expect 3 other-curve -- "$@" sign p384.key message x.sig
expect 3 other-curve -- "$@" verify p384.pub message theirs.sig
expect 3 encrypted -- "$@" sign encrypted.key message x.sig

if [ "$failures" -ne 0 ]; then
  echo "$failures failed" >&2
  exit 1
fi
echo "openssl and the layer agree"
