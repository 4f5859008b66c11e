#!/usr/bin/env bash
# Signing the Windows release: with a throwaway self-signed code-signing certificate made here,
# scripts/package-windows.sh signs both programs, the installer and the uninstaller it writes, and
# `osslsigncode verify` accepts each signature against that certificate. Without a certificate the build
# log says that nothing was signed. No time-stamping server is contacted.
#
#   tests/sign_test.sh        (after scripts/package.sh windows, whose build it reuses)
#
# Works in build-sign/. Exit status 0 passed, 1 failed.
set -uo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT" || exit 1
OUT=$ROOT/build-sign

Fail() {
  echo "FAILED: $*" >&2
  exit 1
}

rm -rf "$OUT"
mkdir -p "$OUT/dist" "$OUT/unpacked" || Fail "cannot create $OUT"
openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 2 -subj "/CN=Quorvale test signing" \
  -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning" \
  -keyout "$OUT/key.pem" -out "$OUT/cert.pem" >"$OUT/openssl.log" 2>&1 ||
  Fail "openssl cannot make a certificate: $(cat "$OUT/openssl.log")"

# An unsigned build says so. Its whole log is read before the signed build starts: both work in the same
# stage folder, so the unsigned one must have ended (a grep -q on a pipe would stop reading at the line
# and leave that build running beside the next).
unsigned_log=$(env -u QUORVALE_SIGN_CERT -u QUORVALE_SIGN_KEY QUORVALE_DIST="$OUT/unsigned" \
  bash scripts/package-windows.sh 2>&1) || Fail "the unsigned build failed: $unsigned_log"
grep -q "NOT SIGNED" <<<"$unsigned_log" || Fail "an unsigned build does not say that it is not signed"

QUORVALE_SIGN_CERT="$OUT/cert.pem" QUORVALE_SIGN_KEY="$OUT/key.pem" QUORVALE_DIST="$OUT/dist" \
  bash scripts/package-windows.sh >"$OUT/package.log" 2>&1 || {
  tail -n 20 "$OUT/package.log" >&2
  Fail "the signed build failed (log: $OUT/package.log)"
}

# Verify WHAT FILE
Verify() {
  if osslsigncode verify -CAfile "$OUT/cert.pem" -in "$2" >"$OUT/verify.log" 2>&1 &&
    grep -q "Signature verification: ok" "$OUT/verify.log"; then
    echo "ok - $1 is signed"
  else
    cat "$OUT/verify.log" >&2
    Fail "$1 carries no valid signature"
  fi
}

setup=$(ls "$OUT"/dist/Quorvale-*-setup.exe) || Fail "no installer in $OUT/dist"
zip=$(ls "$OUT"/dist/Quorvale-*-win32.zip) || Fail "no zip in $OUT/dist"
Verify "the installer" "$setup"
(cd "$OUT/unpacked" && unzip -q "$zip") || Fail "cannot unpack $zip"
for exe in Quorvale.exe quorvale-convert.exe; do
  Verify "$exe in the zip" "$OUT"/unpacked/*/"$exe"
done

# The uninstaller exists once the installer has run: a silent install in a private Wine prefix.
export QUORVALE_WINE_DIR="$OUT/wine"
"$ROOT/cmake/wine-run.sh" "$setup" /S >"$OUT/install.log" 2>&1 || Fail "the signed installer failed: $(cat "$OUT/install.log")"
WINEPREFIX="$OUT/wine/prefix" wineserver -w
installed="$OUT/wine/prefix/drive_c/Program Files/Quorvale"
Verify "the installed uninstall.exe" "$installed/uninstall.exe"
cmp -s "$installed/Quorvale.exe" "$OUT"/unpacked/*/Quorvale.exe || Fail "the installer holds another Quorvale.exe than the zip"
WINEPREFIX="$OUT/wine/prefix" wineserver -k
echo "PASSED: the programs, the installer and the uninstaller are signed"
