# asset-lens: image exports inspected as the Asset Lens does (dozi-bench asset-lens: size,
# colour model, depth, profile, frames, orientation and a preview of each) against
# ImageMagick's identify -verbose over the same files (which reads the pixels, as a preview
# needs), on two sets taking turns run by run: 20 photographs of 12 megapixels (4,000 x 3,000
# JPEGs of about 3 MB) and 60 small generated exports (PNG and JPEG, 16 to 512 pixels square).
# dozi/peer: the photographs. extra: the small set's times and ratio, and plain identify's
# times on both (it reads only the headers, no pixels). Warm cache.
photos=$PWD/photos
small=$PWD/small
mkdir -p "$photos" "$small"
# One fractal field, then grain of its own on each photograph, so that each compresses like
# a photograph (about 3 MB) and the files differ.
convert -size 4000x3000 -seed 12 plasma: "$PWD/field.png"
seq 0 19 | xargs -P 4 -I{} convert "$PWD/field.png" -seed {} -attenuate 0.45 +noise Gaussian -quality 88 \
  "$photos/photo-{}.jpg"
rm -f "$PWD/field.png"
for side in 16 32 64 128 256 512; do
  for variant in 0 1 2 3 4; do
    convert -size "${side}x${side}" gradient:"#3060c0"-"#f0a020" -rotate $((variant * 30)) -gravity center \
      -extent "${side}x${side}" "$small/icon-$side-$variant.png"
    convert "$small/icon-$side-$variant.png" -quality 90 "$small/icon-$side-$variant.jpg"
  done
done
cat "$photos"/* "$small"/* >/dev/null

# Both sides read every file: the lens names each with its full size, identify lists each.
lens_count() { "$DOZI_BENCH_GUI" asset-lens "$1"/* | grep -o '"pixelWidth":[0-9]*' | wc -l; }
for set in "$photos" "$small"; do
  files=$(find "$set" -type f | wc -l)
  lens=$(lens_count "$set")
  identified=$(identify "$set"/* | wc -l)
  if [ "$lens" != "$files" ] || [ "$identified" != "$files" ]; then
    echo "asset-lens: of $files files in $set the lens read $lens and identify $identified" >&2
    return 1
  fi
done
"$DOZI_BENCH_GUI" asset-lens "$photos/photo-0.jpg" | grep -q '"pixelWidth":4000' ||
  { echo "asset-lens: the lens did not read a photograph as 4,000 pixels wide" >&2; return 1; }

dozi_photos() { "$DOZI_BENCH_GUI" asset-lens "$photos"/*; }
peer_photos() { identify -verbose "$photos"/*; }
headers_photos() { identify "$photos"/*; }
dozi_small() { "$DOZI_BENCH_GUI" asset-lens "$small"/*; }
peer_small() { identify -verbose "$small"/*; }
headers_small() { identify "$small"/*; }
read -r dozi peer headers small_dozi small_peer small_headers < <(medians_taking_turns "$DOZI_COMPARE_RUNS" : \
  dozi_photos peer_photos headers_photos dozi_small peer_small headers_small)

report asset-lens "$dozi" "$peer" "extra=small_dozi=$small_dozi small_peer=$small_peer small_ratio=$(ratio_of "$small_dozi" "$small_peer") identify_headers=$headers small_identify_headers=$small_headers"
