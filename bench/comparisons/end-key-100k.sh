# end-key-100k: a folder of 100,000 files in the list view of the real dozi window against
# pcmanfm-qt's detailed list, on one X server (Xvfb without key repeat, openbox giving the
# focus), both windows 1200 × 800. Once the folder is listed and the window idle, key-to-frame
# sends keys with XTest and follows the window's drawing (DAMAGE): the time of a key is from
# the press to the end of the first frame drawn after it. dozi's list takes the keys once
# clicked, so its first item is clicked first; pcmanfm-qt's list has them from the start.
# The first key after that (Down) is a warm-up and not counted.
# dozi/peer: median End time in seconds. extra: median milliseconds of each key
# (dozi/peer), of End until the window stays still (dozi's selection and icons fade in), and
# the main thread's processor time for one End until then. Needs the full build (dozi,
# key-to-frame), pcmanfm-qt, Xvfb and openbox. DOZI_END_KEY_KEEP=FILE keeps every time.
end_key_build=$(dirname "$(dirname "$DOZI_BENCH")")
end_key_dozi=$end_key_build/app/dozi
end_key_timer=$end_key_build/bench/keyframe/key-to-frame
if [ ! -x "$end_key_dozi" ] || [ ! -x "$end_key_timer" ] || ! command -v pcmanfm-qt >/dev/null \
   || ! command -v Xvfb >/dev/null || ! command -v openbox >/dev/null; then
  echo "end-key-100k skipped: needs dozi and key-to-frame (a full build), pcmanfm-qt, Xvfb and openbox"
  return 0
fi

folder=$PWD/hundred-thousand
mkdir -p "$folder"
(cd "$folder" && seq -f 'file-%06g.txt' 1 100000 | xargs touch)
ls -l "$folder" >/dev/null

# One X server for every run; no key repeat: a loaded machine may hold a key long enough.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -r -noreset -nolisten tcp 3>display.txt >xvfb.log 2>&1 &
xvfb_pid=$!
for ((i = 0; i < 200; i++)); do
  [ -s display.txt ] && break
  sleep 0.05
done
display_number=$(tr -dc 0-9 <display.txt)
if [ -z "$display_number" ]; then
  kill "$xvfb_pid" 2>/dev/null
  echo "end-key-100k: Xvfb did not start (see xvfb.log)" >&2
  return 1
fi
export DISPLAY=:$display_number
openbox --sm-disable >openbox.log 2>&1 &
openbox_pid=$!
trap 'kill "$openbox_pid" "$xvfb_pid" 2>/dev/null; wait "$openbox_pid" "$xvfb_pid" 2>/dev/null' EXIT
for ((i = 0; i < 200; i++)); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.05
done

# Each application with folders of its own, in a session bus of its own.
mkdir -p home/dozi home/peer data config/dozi/Dozi config/peer/pcmanfm-qt/default runtime
chmod 700 runtime
printf '[General]\nonboarding.completed.v1=true\n' >config/dozi/Dozi/Dozi.conf
printf '[FolderView]\nMode=detailed\n\n[Window]\nAlwaysShowTabs=false\nRememberWindowSize=false\nShowMenuBar=true\n' \
  >config/peer/pcmanfm-qt/default/settings.conf
common_env=(XDG_RUNTIME_DIR=$PWD/runtime XDG_DATA_HOME=$PWD/data XDG_CACHE_HOME=$PWD/cache QT_QPA_PLATFORM=xcb
            DISPLAY=$DISPLAY)
dozi_env=(env -i PATH=$PATH "${common_env[@]}" HOME=$PWD/home/dozi XDG_CONFIG_HOME=$PWD/config/dozi
          DOZI_DATA_DIRECTORY=$PWD/data/dozi DOZI_START_DIRECTORY=$folder DOZI_DESKTOP_DIRECTORY=$PWD/home/dozi)
peer_env=(env -i PATH=$PATH "${common_env[@]}" HOME=$PWD/home/peer XDG_CONFIG_HOME=$PWD/config/peer)

# The keys of one run: the warm-up, then End and Home taking turns, then arrow steps.
timed_keys=(Down End Home End Home End Home Down Down Down Down Up Up Up Up)

# key_times LABEL "UNTIMED..." ENV... -- CMD...: one run of an application on the folder, the
# untimed steps first; appends "LABEL KEY FIRST_MS FRAME_MS SETTLED_MS MAIN_THREAD_MS" lines
# to times.txt.
key_times() {
  local label=$1 untimed=$2; shift 2
  local launch=()
  while [ "$1" != "--" ]; do launch+=("$1"); shift; done
  shift
  "${launch[@]}" dbus-run-session -- "$@" >"$label.log" 2>&1 &
  local session=$!
  local pid=
  local i
  for ((i = 0; i < 400; i++)); do
    sleep 0.05
    pid=$(pgrep -n -P "$session" -x "$(basename "$1")" || true)
    [ -n "$pid" ] && break
  done
  if [ -z "$pid" ]; then
    echo "end-key-100k: $label did not start (see $label.log)" >&2
    return 1
  fi
  local keys=()
  local step
  for step in $untimed; do keys+=("!$step"); done
  keys+=("${timed_keys[@]}")
  "$end_key_timer" --size 1200x800 --pointer 1590,990 --timeout-s 180 "$pid" "${keys[@]}" >run.txt ||
    { kill "$pid" 2>/dev/null; wait "$session" 2>/dev/null; echo "end-key-100k: $label run failed" >&2; return 1; }
  kill "$pid" 2>/dev/null
  wait "$session" 2>/dev/null || true
  # The warm-up is the first timed line.
  tail -n +2 run.txt | sed "s/^/$label /" >>times.txt
}

: >times.txt
runs=$DOZI_COMPARE_RUNS
[ -n "${DOZI_COMPARE_SMOKE:-}" ] && runs=1
for ((run = 0; run < runs; run++)); do
  key_times dozi "ctrl+2 click:345,264" "${dozi_env[@]}" -- "$end_key_dozi" "$folder"
  key_times peer "" "${peer_env[@]}" -- /usr/bin/pcmanfm-qt "$folder"
done

# median_ms LABEL KEY COLUMN: median of one column (3: first drawing, 4: the frame, 5: settled,
# 6: main thread).
median_ms() {
  awk -v l="$1" -v k="$2" -v c="$3" '$1 == l && $2 == k {print $c}' times.txt | sort -n |
    awk '{a[NR]=$1} END {if (NR == 0) print "nan"; else if (NR % 2) print a[(NR+1)/2]; else printf "%.3f\n", (a[NR/2]+a[NR/2+1])/2}'
}
dozi_end=$(median_ms dozi End 4)
peer_end=$(median_ms peer End 4)
extra="end_ms=$dozi_end/$peer_end"
for key in Home Down Up; do
  extra+=" ${key,,}_ms=$(median_ms dozi "$key" 4)/$(median_ms peer "$key" 4)"
done
extra+=" end_settled_ms=$(median_ms dozi End 5)/$(median_ms peer End 5)"
extra+=" end_main_thread_ms=$(median_ms dozi End 6)/$(median_ms peer End 6)"
if [ -n "${DOZI_COMPARE_SMOKE:-}" ]; then
  report end-key-100k 0 0 "$extra"
else
  report end-key-100k "$(awk -v m="$dozi_end" 'BEGIN {printf "%.4f", m / 1000}')" \
    "$(awk -v m="$peer_end" 'BEGIN {printf "%.4f", m / 1000}')" "extra=$extra"
fi
[ -n "${DOZI_END_KEY_KEEP:-}" ] && cp times.txt "$DOZI_END_KEY_KEEP"
return 0
