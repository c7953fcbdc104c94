#!/usr/bin/env bash
# Makes the certificates of the HTTPS tests in folder $1: a test authority (ca.pem) and server
# certificates for 127.0.0.1 signed by it (good), expired (expired), issued for another name
# (wrongname), and one signed by nobody the client trusts (selfsigned).
set -euo pipefail
dir="$1"
mkdir -p "$dir"
cd "$dir"
q() { "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; "$@"; exit 1; }; }

q openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 30 -subj "/CN=Korvalis Test CA"
mkdir -p db
: > db/index.txt
echo 1000 > db/serial
cat > ca.cnf <<CNF
[ ca ]
default_ca = test
[ test ]
database = db/index.txt
serial = db/serial
new_certs_dir = db
certificate = ca.pem
private_key = ca.key
default_md = sha256
policy = any
copy_extensions = copy
unique_subject = no
[ any ]
commonName = supplied
CNF

leaf() { # name, subject alt name, extra ca options
  local name="$1" san="$2"
  shift 2
  q openssl req -newkey rsa:2048 -nodes -keyout "$name.key" -out "$name.csr" -subj "/CN=${san#*:}" \
    -addext "subjectAltName=$san"
  q openssl ca -batch -config ca.cnf -in "$name.csr" -out "$name.pem" -notext "$@"
}
leaf good "IP:127.0.0.1" -days 30
leaf wrongname "DNS:elsewhere.example" -days 30
leaf expired "IP:127.0.0.1" -startdate 20200101000000Z -enddate 20200201000000Z
q openssl req -x509 -newkey rsa:2048 -nodes -keyout selfsigned.key -out selfsigned.pem -days 30 \
  -subj "/CN=127.0.0.1" -addext "subjectAltName=IP:127.0.0.1"
