#pragma once
// Keys and a signature made by the openssl command line (OpenSSL 3.0), as the comment above each
// says; refused or accepted by the layer as they would be from a plant's own tools.

#include <string_view>

namespace tessaline::crypto::fixtures {

constexpr std::string_view kMessage = "a job to sign";

// openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256
constexpr std::string_view kOpensslKey = R"(-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQg1HQ7P0N261jvxQOL
OnY+VtJcnQxVq4GzDJAD+OSEWhOhRANCAASLJ2VaULFOGgxPMym9NfQF5l9jAlfy
KyFx6GTSid/TVVGynkxPqqD+F5hMUfertf1X+TrK5N5r+I0XFNFKPqTD
-----END PRIVATE KEY-----
)";

// openssl pkey -pubout, of kOpensslKey
constexpr std::string_view kOpensslPublic = R"(-----BEGIN PUBLIC KEY-----
MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEiydlWlCxThoMTzMpvTX0BeZfYwJX
8ishcehk0onf01VRsp5MT6qg/heYTFH3q7X9V/k6yuTea/iNFxTRSj6kww==
-----END PUBLIC KEY-----
)";

// openssl dgst -sha256 -sign, with kOpensslKey, over kMessage
constexpr std::string_view kOpensslSignature =
    "3045022063bd5ae7a7f908e4409779c15b26950544dd405dad8c2ec4643b8659ff27b9560221008a422a04de18aa26"
    "b4bff41908fa30e3af1dc18bf8582be125bb854280c1e9ac";

// openssl ec: kOpensslKey in SEC 1's own format, not PKCS#8
constexpr std::string_view kSec1Key = R"(-----BEGIN EC PRIVATE KEY-----
MHcCAQEEINR0Oz9DdutY78UDizp2PlbSXJ0MVauBswyQA/jkhFoToAoGCCqGSM49
AwEHoUQDQgAEiydlWlCxThoMTzMpvTX0BeZfYwJX8ishcehk0onf01VRsp5MT6qg
/heYTFH3q7X9V/k6yuTea/iNFxTRSj6kww==
-----END EC PRIVATE KEY-----
)";

// openssl pkcs8 -topk8 -v2 aes-256-cbc: kOpensslKey under a passphrase
constexpr std::string_view kEncryptedKey = R"(-----BEGIN ENCRYPTED PRIVATE KEY-----
MIHsMFcGCSqGSIb3DQEFDTBKMCkGCSqGSIb3DQEFDDAcBAhUftqCcuZ1uQICCAAw
DAYIKoZIhvcNAgkFADAdBglghkgBZQMEASoEEDaWzzzC2ZYY+TdOPBoH+9YEgZAM
rf4PUUVkRfaPdjmScUR5WSHHKGIBcaVAansj6N26hbg0xd5orFxBhPp/JZIbMvpr
ZLzoIVajSFI3Ll3OcqwIZqVqOmdB7aUbItwWFq6zk6QcTscbZ+rMHdGFJv2FI16b
9nk8LBdz1EJJFYCzzG6kTGEIvlaSOD7196XPkXW92mTx5zPGcIa3zQj+MJoR4/4=
-----END ENCRYPTED PRIVATE KEY-----
)";

// openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:512
constexpr std::string_view kRsaKey = R"(-----BEGIN PRIVATE KEY-----
MIIBVwIBADANBgkqhkiG9w0BAQEFAASCAUEwggE9AgEAAkEAzeIg8lKJ7l46op3t
JhNka0DlfaPUlWDiESir06wXUiOSw7W6ydNsT7EPnPD5JRvLpglsxH5cdDqdoXf6
hHsfwQIDAQABAkEAtuTZ1cqjA2Er/4gBwuBZRboZ5DnkwGqXiRyzP8/Ry8F70Ruy
d+TYWb3IDlx04GNJDwyniW/a5hXk/DxkH95a7QIhAPG6jV4H4Ub3eH1Z5pRaiFX2
cGhpxygraUxSAnq2k+uHAiEA2gnQose+kNXzAjj1wbRh96XWVC9YLNKawKjsLGST
PHcCIQCOLJ0NGzFi3hbeE0xNIVpixQmkP+LFO5M5MlsG9e/WbQIhAKi8e8fdyO6R
hHSt3BLCJCbhIlMYKKbXfYenss5QL1nVAiEAr0DGmjm2WNeeVff3586et5dxL/NO
KoeVY8ghye3mJWs=
-----END PRIVATE KEY-----
)";

// openssl genpkey -algorithm RSA (1024 bits) and openssl pkey -pubout
constexpr std::string_view kRsaPublic = R"(-----BEGIN PUBLIC KEY-----
MIGfMA0GCSqGSIb3DQEBAQUAA4GNADCBiQKBgQC5tPpJaDU99L2Dst+Bhy3KtVDm
zI1u5jwX5koLaxQWpWRrtpSOIDP8wDKbv1Oca3Raj96NBFkph/aqSS+vRWV045yi
FM8sdWdWykGamw+Q1/gpKXW5KJpHyQ8XefHPBVInscWydmFQAPhogl/OKKEuzs9S
QbKHUH+jz2yxN/o4nwIDAQAB
-----END PUBLIC KEY-----
)";

// openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-384
constexpr std::string_view kP384Key = R"(-----BEGIN PRIVATE KEY-----
MIG2AgEAMBAGByqGSM49AgEGBSuBBAAiBIGeMIGbAgEBBDC8yQZQIHRsgEx8vpAe
QyVqrxpCYC+8xqRI8JsYbX0V7IhoC2qfKaCdf5tdlD0SuM6hZANiAAQhtbTL6bwE
9DE1JMjAeTwXSM0KfeobaGRkNqGdvGWf6F3W08ZrnIe7KJ7MCA3pwQYkjp5BKGom
iQCQThR+KbYcxulwY5uGQkuDE7mm+a/SeFIHAby2k/oQslRnIosDGP8=
-----END PRIVATE KEY-----
)";

// its public key
constexpr std::string_view kP384Public = R"(-----BEGIN PUBLIC KEY-----
MHYwEAYHKoZIzj0CAQYFK4EEACIDYgAEIbW0y+m8BPQxNSTIwHk8F0jNCn3qG2hk
ZDahnbxln+hd1tPGa5yHuyiezAgN6cEGJI6eQShqJokAkE4Ufim2HMbpcGObhkJL
gxO5pvmv0nhSBwG8tpP6ELJUZyKLAxj/
-----END PUBLIC KEY-----
)";

// openssl genpkey -algorithm ED25519, its public key
constexpr std::string_view kEd25519Public = R"(-----BEGIN PUBLIC KEY-----
MCowBQYDK2VwAyEAYFSGL8HLWLLHnvRbGuhanhDDgf1dsj8O0B9Ydd15mT0=
-----END PUBLIC KEY-----
)";

}  // namespace tessaline::crypto::fixtures
