# thumbnails-1k: thumbnails at 128 points (256 pixels) of 1,000 JPEGs of 1,600 x 1,200 from
# dozi-bench make-jpegs, through the thumbnail cache and its generator, against one thread
# that decodes each image whole and then scales it (dozi-bench thumbnails --naive).
# extra: the peak resident size of each (KiB).
photos=$PWD/photos
"$DOZI_BENCH_GUI" make-jpegs "$photos" 1000 >/dev/null

cache_line=$("$DOZI_BENCH_GUI" thumbnails "$photos" 128)
naive_line=$("$DOZI_BENCH_GUI" thumbnails "$photos" 128 --naive)
case "$cache_line" in
  "1000 images,"*) ;;
  *) echo "thumbnails-1k: the cache made $cache_line" >&2; return 1 ;;
esac
cache_rss=$(echo "$cache_line" | awk '{print $(NF-1)}')
naive_rss=$(echo "$naive_line" | awk '{print $(NF-1)}')

dozi=$(median_of "$DOZI_COMPARE_RUNS" : "$DOZI_BENCH_GUI" thumbnails "$photos" 128)
peer=$(median_of "$DOZI_COMPARE_RUNS" : "$DOZI_BENCH_GUI" thumbnails "$photos" 128 --naive)

report thumbnails-1k "$dozi" "$peer" "extra=cache_peak_kib=$cache_rss naive_peak_kib=$naive_rss"
