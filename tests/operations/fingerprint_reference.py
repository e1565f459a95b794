#!/usr/bin/env python3
"""Reference fingerprint of a file-system item, written from the definition of the three
streams and independent of Dozi's own code. Prints one JSON object with identity,
contentDigest, stateDigest, metadataDigest, byteCount and kind.

Usage: fingerprint_reference.py PATH
"""
import errno
import hashlib
import json
import os
import stat
import sys
import unicodedata

KINDS = {stat.S_IFDIR: "directory", stat.S_IFREG: "file", stat.S_IFLNK: "symbolicLink"}
EMPTY = hashlib.sha256(b"").hexdigest()


def field(stream, data):
    stream.update(data + b"\0")


def name_key(raw):
    # NFC, then UTF-8: byte order of UTF-8 is the order of Unicode scalar values.
    return unicodedata.normalize("NFC", raw.decode("utf-8")).encode("utf-8")


def tag_names(path):
    try:
        value = os.getxattr(path, b"user.xdg.tags", follow_symlinks=False)
    except OSError as error:
        if error.errno in (errno.ENODATA, errno.EOPNOTSUPP):
            return []
        raise
    names = []
    for piece in value.decode("utf-8").split(","):
        entry = piece.strip(" ")
        if not entry:
            continue
        newline = entry.rfind("\n")
        if newline >= 0 and len(entry) - newline == 2 and entry[-1] in "01234567":
            entry = entry[:newline]
        names.append(entry)
    return names


def attribute_digest(path):
    try:
        names = [os.fsencode(n) for n in os.listxattr(path, follow_symlinks=False)]
    except OSError as error:
        if error.errno == errno.EOPNOTSUPP:
            return EMPTY.encode()
        raise
    names = [n for n in names if not (n.startswith(b"security.") or n.startswith(b"trusted."))]
    if not names:
        return EMPTY.encode()
    names.sort(key=lambda n: (name_key(n), n))
    h = hashlib.sha256()
    for name in names:
        field(h, name)
        value = os.getxattr(path, name, follow_symlinks=False)
        h.update(hashlib.sha256(value).digest() + b"\0")
    return h.hexdigest().encode()


class Walk:
    def __init__(self):
        self.content = hashlib.sha256()
        self.state = hashlib.sha256()
        self.metadata = hashlib.sha256()
        self.byte_count = 0

    def visit(self, path, relative):
        st = os.lstat(path)
        kind = KINDS[stat.S_IFMT(st.st_mode)]
        ms, mns = divmod(st.st_mtime_ns, 10**9)
        cs, cns = divmod(st.st_ctime_ns, 10**9)
        field(self.content, relative)
        field(self.content, kind.encode())
        field(self.state, relative + b":%d:%d:%d:%d:%d:%d:%d" % (st.st_dev, st.st_ino, st.st_mode, ms, mns, cs, cns))
        tags = sorted(tag_names(path), key=lambda t: name_key(t.encode("utf-8")))  # stable
        joined = b"\0".join(t.encode("utf-8") for t in tags)
        field(self.state, joined)
        field(self.metadata, relative + b":%d:%d:%d" % (st.st_mode & 0o7777, ms, mns))
        field(self.metadata, joined)
        attributes = attribute_digest(path)
        field(self.state, attributes)
        field(self.metadata, attributes)
        if kind == "directory":
            names = sorted(os.listdir(path), key=lambda n: (name_key(n), n))
            for name in names:
                self.visit(path.rstrip(b"/") + b"/" + name, relative + b"/" + name)
        elif kind == "symbolicLink":
            field(self.content, os.readlink(path))
        else:
            h = hashlib.sha256()
            count = 0
            with open(path, "rb") as f:
                while True:
                    block = f.read(1 << 20)
                    if not block:
                        break
                    h.update(block)
                    count += len(block)
            field(self.content, h.hexdigest().encode())
            field(self.content, b"%d" % count)
            self.byte_count += count
        return st, kind


def main():
    path = os.fsencode(sys.argv[1])
    walk = Walk()
    st, kind = walk.visit(path, b"")
    content = walk.content.hexdigest()
    field(walk.state, content.encode())
    print(json.dumps({
        "identity": "%d:%d" % (st.st_dev, st.st_ino),
        "contentDigest": content,
        "stateDigest": walk.state.hexdigest(),
        "metadataDigest": walk.metadata.hexdigest(),
        "byteCount": walk.byte_count,
        "kind": kind,
    }, sort_keys=True))


if __name__ == "__main__":
    main()
