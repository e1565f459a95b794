# search-200k: a name search over 200,000 items on every processor (see search-common.inc).
name=search-200k
pin=
peer_processors=
source "$(dirname "${BASH_SOURCE[0]}")/search-common.inc"
