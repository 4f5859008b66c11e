#!/usr/bin/env bash
# Signs Windows programs in place with Authenticode (osslsigncode), with the certificate and key that
# the environment names:
#   QUORVALE_SIGN_CERT            the certificate chain (PEM or DER)
#   QUORVALE_SIGN_KEY             its private key (PEM or DER)
#   QUORVALE_SIGN_PASS_FILE       optional: a file holding the key's password
#   QUORVALE_SIGN_TIMESTAMP_URL   optional: an RFC 3161 time-stamping server, so that the signature stays
#                                 valid after the certificate expires (contacted once per file)
#   QUORVALE_HOMEPAGE_URL         optional: the address the signature names
#
#   scripts/sign-windows.sh FILE.exe...
#
# Without a time-stamping server the signature's time is SOURCE_DATE_EPOCH (the last commit's), so the
# same sources and key give the same signed bytes. scripts/package-windows.sh and the installer script
# run this.
set -euo pipefail

[ -n "${QUORVALE_SIGN_CERT:-}" ] && [ -n "${QUORVALE_SIGN_KEY:-}" ] || {
  echo "sign-windows: set QUORVALE_SIGN_CERT and QUORVALE_SIGN_KEY" >&2
  exit 2
}
command -v osslsigncode >/dev/null || { echo "sign-windows: osslsigncode is not installed" >&2; exit 2; }

options=(-certs "$QUORVALE_SIGN_CERT" -key "$QUORVALE_SIGN_KEY" -h sha256 -n Quorvale)
[ -z "${QUORVALE_SIGN_PASS_FILE:-}" ] || options+=(-readpass "$QUORVALE_SIGN_PASS_FILE")
[ -z "${QUORVALE_HOMEPAGE_URL:-}" ] || options+=(-i "$QUORVALE_HOMEPAGE_URL")
if [ -n "${QUORVALE_SIGN_TIMESTAMP_URL:-}" ]; then
  options+=(-ts "$QUORVALE_SIGN_TIMESTAMP_URL")
elif [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
  options+=(-time "$SOURCE_DATE_EPOCH")
fi

for file in "$@"; do
  signed="$file.signed"
  rm -f "$signed"
  if ! osslsigncode sign "${options[@]}" -in "$file" -out "$signed" >"$file.sign.log" 2>&1; then
    cat "$file.sign.log" >&2
    rm -f "$signed" "$file.sign.log"
    echo "sign-windows: cannot sign $file" >&2
    exit 1
  fi
  rm -f "$file.sign.log"
  mv "$signed" "$file"
  echo "sign-windows: signed $(basename "$file")"
done
