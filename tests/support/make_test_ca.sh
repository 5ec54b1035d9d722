#!/bin/sh
# Makes a throw-away certificate authority and a server certificate signed by it.
#
#   make_test_ca.sh OUTDIR [EXTRA_DNS_NAME ...]
#
# OUTDIR receives:
#   ca.pem, ca.key          the authority (trust ca.pem in the client under test)
#   server.pem, server.key  the server's certificate and key (for https_service.py)
#   bundle.pem              the system's trust bundle followed by ca.pem, for programs that only
#                           read the system store (bind-mount it over the system bundle)
# The server certificate names app.brenk.example, www.brenk.example, brenk.example,
# *.brenk.example, localhost, 127.0.0.1 and ::1, plus any extra names given.
set -eu

out=${1:?usage: make_test_ca.sh OUTDIR [EXTRA_DNS_NAME ...]}
shift
mkdir -p "$out"
cd "$out"

san="DNS:app.brenk.example,DNS:www.brenk.example,DNS:brenk.example,DNS:*.brenk.example"
san="$san,DNS:localhost,IP:127.0.0.1,IP:::1"
for name in "$@"; do
  san="$san,DNS:$name"
done

openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
  -keyout ca.key -out ca.pem -days 30 -subj "/CN=Brenk Test Authority" \
  -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -addext "subjectKeyIdentifier=hash" 2>/dev/null

openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
  -keyout server.key -out server.csr -subj "/CN=app.brenk.example" 2>/dev/null

cat > server.ext <<EOF
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
subjectKeyIdentifier=hash
authorityKeyIdentifier=keyid,issuer
subjectAltName=$san
EOF

openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial \
  -out server.pem -days 30 -extfile server.ext 2>/dev/null
rm -f server.csr server.ext ca.srl

system_bundle=/etc/ssl/certs/ca-certificates.crt
if [ -r "$system_bundle" ]; then
  cat "$system_bundle" ca.pem > bundle.pem
else
  cp ca.pem bundle.pem
fi
chmod 600 ca.key server.key
