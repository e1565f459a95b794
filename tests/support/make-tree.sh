#!/bin/sh
# Builds a small home for tests: Desktop, Documents, Downloads; a file of each kind, a tagged
# file, a symbolic link, a hidden file and a deep path.
# Usage: make-tree.sh HOME
set -eu

if [ $# -ne 1 ]; then
    echo "usage: $0 HOME" >&2
    exit 2
fi
home=$1

mkdir -p "$home/Desktop" "$home/Documents" "$home/Downloads"

printf 'Desktop note\n' > "$home/Desktop/todo.txt"

docs=$home/Documents
printf 'plain text\n' > "$docs/notes.txt"
printf '%%PDF-1.4\n%%%%EOF\n' > "$docs/report.pdf"
printf '\211PNG\r\n\032\n' > "$docs/photo.png"
printf 'ID3' > "$docs/song.mp3"
printf '\000\000\000\030ftypmp42' > "$docs/clip.mp4"
printf 'PK\005\006\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000' > "$docs/archive.zip"
printf '#!/bin/sh\necho hello\n' > "$docs/run.sh"
chmod +x "$docs/run.sh"
printf 'int main(void) { return 0; }\n' > "$docs/main.c"
printf 'hidden\n' > "$docs/.hidden"

printf 'tagged\n' > "$docs/tagged.txt"
# Comma-separated tag names, the convention Linux file managers share.
if ! setfattr -n user.xdg.tags -v 'Red,Work' "$docs/tagged.txt" 2>/dev/null; then
    echo "make-tree.sh: this file system refuses user extended attributes; tagged.txt has no tags" >&2
fi

ln -s notes.txt "$docs/notes link.txt"
mkdir -p "$docs/Projects/deep/one/two/three"
printf 'deep\n' > "$docs/Projects/deep/one/two/three/leaf.txt"

printf 'downloaded\n' > "$home/Downloads/setup.tar.gz"
