#!/usr/bin/env python3
"""Makes update installers and a publisher identity for tests, with keys made on the spot.

  installers.py trust DIR               publisher identity: DIR/publisher.gpg,
                                         DIR/authenticode-ca.pem, DIR/authenticode-publisher.txt,
                                         and the private parts under DIR/private/
  installers.py make KIND OUT TRUST     an installer of KIND (exe, msi, appimage, deb) signed by
                [--pad BYTES]            the identity in TRUST; an appimage writes the file named
                                         by $INSTALLER_MARKER when it runs
  installers.py unsigned KIND OUT       the same installer without a signature
  installers.py tamper FILE             changes one byte well inside FILE's payload
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

PUBLISHER_SUBJECT = "/O=Brenk/CN=Brenk Publisher"


def run(*args, **kw):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)


def stop_agent(env):
    """gpg leaves its agent running in GNUPGHOME; stopped, it cannot race whoever removes the
    folder afterwards."""
    subprocess.run(["gpgconf", "--kill", "gpg-agent"], env=env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def make_trust(d, name="Brenk Publisher"):
    priv = os.path.join(d, "private")
    gnupg = os.path.join(priv, "gnupg")
    os.makedirs(gnupg, mode=0o700, exist_ok=True)
    env = dict(os.environ, GNUPGHOME=gnupg)
    try:
        run("gpg", "--batch", "--pinentry-mode", "loopback", "--passphrase", "",
            "--quick-generate-key", f"{name} <publisher@brenk.example>", "ed25519", "sign",
            "never", env=env)
        with open(os.path.join(d, "publisher.gpg"), "wb") as out:
            subprocess.run(["gpg", "--export"], check=True, stdout=out, env=env)
    finally:
        stop_agent(env)
    ca_key, ca = os.path.join(priv, "ca.key"), os.path.join(d, "authenticode-ca.pem")
    run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key, "-out", ca,
        "-days", "30", "-subj", f"/CN={name} Test CA",
        "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    key, csr, cert = (os.path.join(priv, n) for n in ("signer.key", "signer.csr", "signer.pem"))
    subject = f"/O=Brenk/CN={name}"
    run("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr,
        "-subj", subject)
    ext = os.path.join(priv, "ext.cnf")
    with open(ext, "w") as f:
        f.write("extendedKeyUsage=codeSigning\nkeyUsage=digitalSignature\nbasicConstraints=CA:FALSE\n")
    run("openssl", "x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial",
        "-out", cert, "-days", "30", "-extfile", ext)
    with open(os.path.join(d, "authenticode-publisher.txt"), "w") as f:
        f.write(subject + "\n")


def minimal_pe(payload):
    """A small but well-formed PE32+ image, enough for Authenticode signing."""
    dos = bytearray(64)
    dos[0:2] = b"MZ"
    struct.pack_into("<I", dos, 0x3C, 64)
    raw = payload + b"\0" * ((-len(payload)) % 0x200)
    coff = struct.pack("<HHIIIHH", 0x8664, 1, 0, 0, 0, 240, 0x0022)
    opt = struct.pack("<HBBIIIII", 0x20B, 14, 0, len(raw), 0, 0, 0x1000, 0x1000)
    opt += struct.pack("<QIIHHHHHHIIIIHHQQQQII", 0x140000000, 0x1000, 0x200, 6, 0, 0, 0, 6, 0, 0,
                       0x1000 + ((len(raw) + 0xFFF) // 0x1000) * 0x1000, 0x200, 0, 2, 0x8160,
                       0x100000, 0x1000, 0x100000, 0x1000, 0, 16)
    opt += b"\0" * (16 * 8)
    sect = struct.pack("<8sIIIIIIHHI", b".text", len(payload), 0x1000, len(raw), 0x200, 0, 0, 0,
                       0, 0x60000020)
    hdr = bytes(dos) + b"PE\0\0" + coff + opt + sect
    return hdr + b"\0" * (0x200 - len(hdr)) + raw


def elf_section(path, wanted):
    """(offset, size) of a section of a little-endian ELF64 file."""
    with open(path, "rb") as f:
        data = f.read()
    shoff, = struct.unpack_from("<Q", data, 0x28)
    shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x3A)
    def hdr(i):
        base = shoff + i * shentsize
        name, = struct.unpack_from("<I", data, base)
        off, size = struct.unpack_from("<QQ", data, base + 0x18)
        return name, off, size
    _, stroff, _ = hdr(shstrndx)
    for i in range(shnum):
        name, off, size = hdr(i)
        end = data.index(b"\0", stroff + name)
        if data[stroff + name:end].decode() == wanted:
            return off, size
    raise KeyError(wanted)


def make_unsigned(kind, out, work, pad=0):
    if kind == "exe":
        with open(out, "wb") as f:
            f.write(minimal_pe(b"brenk test installer\n" + b"\0" * pad))
    elif kind == "msi":
        run("msibuild", out, "-s", "Brenk test installer", "Brenk", ";1033",
            "{6F1D2C5A-0B7E-4C1B-9F1E-2A3B4C5D6E7F}")
    elif kind == "appimage":
        src = os.path.join(work, "installer.c")
        with open(src, "w") as f:
            f.write('#include <stdio.h>\n#include <stdlib.h>\n'
                    'int main(void){const char*m=getenv("INSTALLER_MARKER");'
                    'if(m){FILE*f=fopen(m,"w");if(f){fputs("installed\\n",f);fclose(f);}}return 0;}\n')
        exe = os.path.join(work, "installer")
        run("cc", "-O1", "-o", exe, src)
        sig, key, padf = (os.path.join(work, n) for n in ("sig.bin", "key.bin", "pad.bin"))
        with open(sig, "wb") as f:
            f.write(b"\0" * 1024)
        with open(key, "wb") as f:
            f.write(b"\0" * 8192)
        args = ["objcopy", "--add-section", f".sha256_sig={sig}", "--add-section", f".sig_key={key}"]
        if pad:
            with open(padf, "wb") as f:
                f.write(os.urandom(pad))
            args += ["--add-section", f".payload={padf}"]
        run(*args, exe, out)
        os.chmod(out, 0o644)
    elif kind == "deb":
        root = os.path.join(work, "pkg")
        os.makedirs(os.path.join(root, "DEBIAN"), exist_ok=True)
        os.makedirs(os.path.join(root, "opt", "brenk"), exist_ok=True)
        with open(os.path.join(root, "DEBIAN", "control"), "w") as f:
            f.write("Package: brenk-qev-test\nVersion: 2.1.1\nArchitecture: all\n"
                    "Maintainer: Brenk <publisher@brenk.example>\nDescription: test installer\n")
        with open(os.path.join(root, "opt", "brenk", "payload"), "wb") as f:
            f.write(os.urandom(max(pad, 64)))
        run("dpkg-deb", "-Zgzip", "--build", root, out)
    else:
        raise SystemExit(f"unknown kind {kind}")


def sign(kind, path, trust, work):
    env = dict(os.environ, GNUPGHOME=os.path.join(trust, "private", "gnupg"))
    try:
        sign_with(kind, path, trust, work, env)
    finally:
        stop_agent(env)


def sign_with(kind, path, trust, work, env):
    priv = os.path.join(trust, "private")
    if kind in ("exe", "msi"):
        signed = path + ".signed"
        run("osslsigncode", "sign", "-certs", os.path.join(priv, "signer.pem"),
            "-key", os.path.join(priv, "signer.key"), "-in", path, "-out", signed)
        os.replace(signed, path)
    elif kind == "appimage":
        import hashlib
        with open(path, "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()  # the signature sections are zero
        digest_file = os.path.join(work, "digest")
        with open(digest_file, "w") as f:
            f.write(digest)
        asc = os.path.join(work, "digest.asc")
        run("gpg", "--batch", "--yes", "--armor", "--detach-sign", "-o", asc, digest_file, env=env)
        with open(asc, "rb") as f:
            signature = f.read()
        off, size = elf_section(path, ".sha256_sig")
        assert len(signature) < size
        with open(path, "r+b") as f:
            f.seek(off)
            f.write(signature)
    elif kind == "deb":
        members = os.path.join(work, "members")
        os.makedirs(members, exist_ok=True)
        listing = subprocess.run(["ar", "t", path], check=True, capture_output=True, text=True)
        names = listing.stdout.split()
        run("ar", "x", os.path.abspath(path), cwd=members)
        combined = os.path.join(work, "combined")
        with open(combined, "wb") as out:
            for n in names:
                with open(os.path.join(members, n), "rb") as f:
                    out.write(f.read())
        origin = os.path.join(members, "_gpgorigin")
        run("gpg", "--batch", "--yes", "--detach-sign", "-o", origin, combined, env=env)
        run("ar", "q", os.path.abspath(path), "_gpgorigin", cwd=members)


def tamper(path):
    """Flips one byte inside what the signature covers."""
    with open(path, "rb") as f:
        data = bytearray(f.read())
    if path.endswith(".deb"):
        pos = data.index(b"data.tar") + 60 + 20  # inside the data member
    elif path.endswith(".appimage"):
        off, size = elf_section(path, ".text")
        pos = off + size // 2
    elif path.endswith(".msi"):
        pos = 0x300
    else:
        pos = 0x210  # the PE's code section
    data[pos] ^= 0x5A
    with open(path, "wb") as f:
        f.write(data)


def main(argv):
    cmd = argv[1]
    if cmd == "trust":
        os.makedirs(argv[2], exist_ok=True)
        make_trust(argv[2], *(argv[3:4]))
        return
    if cmd == "tamper":
        tamper(argv[2])
        return
    kind, out = argv[2], argv[3]
    pad = 0
    if "--pad" in argv:
        pad = int(argv[argv.index("--pad") + 1])
    work = tempfile.mkdtemp(prefix="brenk-installer-")
    try:
        make_unsigned(kind, out, work, pad)
        if cmd == "make":
            sign(kind, out, argv[4], work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main(sys.argv)
