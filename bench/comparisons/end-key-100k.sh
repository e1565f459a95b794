# end-key-100k: a folder of 100,000 files in the real dozi window, in its icon view (the
# default) and its list view, against pcmanfm-qt's icon and detailed views, on one X server
# (Xvfb without key repeat, openbox giving the focus), every window 1200 x 800. Once the folder
# is listed and the window idle, key-to-frame sends keys and clicks with XTest and follows the
# window's drawing (DAMAGE): End, Home and arrow steps, then Ctrl+A with a click on an item after
# it, Shift+End from the first item and Shift+Home from the last, each time with the key that
# undoes it. The first key (Down) is a warm-up and not counted. The four runs take turns.
# dozi/peer: median End frame time in seconds, icon views. Then one line per view pair and key:
# the medians (dozi/peer) of frame_ms (press to the end of the first frame that shows it),
# settled_ms (until the window stays still, animations included) and main_thread_ms (what the
# main thread ran until then); -1 where the peer showed nothing for the key. Needs the full
# build (dozi, key-to-frame), pcmanfm-qt, Xvfb and openbox. DOZI_END_KEY_KEEP=FILE keeps every
# time.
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
# Each application with folders of its own, in a session bus of its own.
mkdir -p home/dozi home/peer data config/dozi/Dozi runtime
chmod 700 runtime
printf '[General]\nonboarding.completed.v1=true\n' >config/dozi/Dozi/Dozi.conf
for mode in icon detailed; do
  mkdir -p "config/peer-$mode/pcmanfm-qt/default"
  printf '[FolderView]\nMode=%s\n\n[Window]\nAlwaysShowTabs=false\nRememberWindowSize=false\nShowMenuBar=true\n' \
    "$mode" >"config/peer-$mode/pcmanfm-qt/default/settings.conf"
done
common_env=(XDG_RUNTIME_DIR=$PWD/runtime XDG_DATA_HOME=$PWD/data XDG_CACHE_HOME=$PWD/cache QT_QPA_PLATFORM=xcb
            DISPLAY=$DISPLAY)
dozi_env=(env -i PATH=$PATH "${common_env[@]}" HOME=$PWD/home/dozi XDG_CONFIG_HOME=$PWD/config/dozi
          DOZI_DATA_DIRECTORY=$PWD/data/dozi DOZI_START_DIRECTORY=$folder DOZI_DESKTOP_DIRECTORY=$PWD/home/dozi)
peer_env() { echo env -i PATH="$PATH" "${common_env[@]}" HOME="$PWD/home/peer" XDG_CONFIG_HOME="$PWD/config/peer-$1"; }

# The timed steps of one run, CLICK standing for a click on the second item: the warm-up, End
# and Home taking turns, arrow steps; Ctrl+A and a click after it; Shift+End from the first item
# and Shift+Home from the last, each undone by Home or End.
timed_steps="Down End Home End Home End Home Down Down Down Down Up Up Up Up
  ctrl+a CLICK ctrl+a CLICK ctrl+a CLICK Home
  shift+End Home shift+End Home shift+End End shift+Home End shift+Home End shift+Home Home"

# key_times LABEL "UNTIMED..." CLICK ENV... -- CMD...: one run of an application on the folder,
# the untimed steps first, CLICK the window point of its second item; appends "LABEL KEY
# FIRST_MS FRAME_MS SETTLED_MS MAIN_THREAD_MS" lines to times.txt (clicks named "click").
key_times() {
  local label=$1 untimed=$2 click=$3; shift 3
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
  for step in $timed_steps; do
    [ "$step" = CLICK ] && step=click:$click
    keys+=("$step")
  done
  "$end_key_timer" --size 1200x800 --pointer 1590,990 --timeout-s 180 --nothing-ms 5000 "$pid" "${keys[@]}" >run.txt ||
    { kill "$pid" 2>/dev/null; wait "$session" 2>/dev/null; echo "end-key-100k: $label run failed" >&2; return 1; }
  kill "$pid" 2>/dev/null
  wait "$session" 2>/dev/null || true
  # The warm-up is the first timed line.
  tail -n +2 run.txt | sed -e 's/^click:[0-9,]*/click/' -e "s/^/$label /" >>times.txt
}

: >times.txt
runs=$DOZI_COMPARE_RUNS
[ -n "${DOZI_COMPARE_SMOKE:-}" ] && runs=1
for ((run = 0; run < runs; run++)); do
  # shellcheck disable=SC2046 # peer_env prints words of our own making, without spaces
  key_times dozi-icon "click:330,300" 580,300 "${dozi_env[@]}" -- "$end_key_dozi" "$folder"
  key_times peer-icon "" 305,130 $(peer_env icon) -- /usr/bin/pcmanfm-qt "$folder"
  key_times dozi-list "ctrl+2 click:345,264" 345,300 "${dozi_env[@]}" -- "$end_key_dozi" "$folder"
  # shellcheck disable=SC2046
  key_times peer-detailed "" 305,130 $(peer_env detailed) -- /usr/bin/pcmanfm-qt "$folder"
done

# median_ms LABEL KEY COLUMN: median of one column (3: first drawing, 4: the frame, 5: settled,
# 6: main thread) over the presses the window showed; -1 when it showed none.
median_ms() {
  awk -v l="$1" -v k="$2" -v c="$3" '$1 == l && $2 == k && $c >= 0 {print $c}' times.txt | sort -n |
    awk '{a[NR]=$1} END {if (NR == 0) print -1; else if (NR % 2) print a[(NR+1)/2]; else printf "%.3f\n", (a[NR/2]+a[NR/2+1])/2}'
}
dozi_end=$(median_ms dozi-icon End 4)
peer_end=$(median_ms peer-icon End 4)
if [ -n "${DOZI_COMPARE_SMOKE:-}" ]; then
  report end-key-100k 0 0
else
  report end-key-100k "$(awk -v m="$dozi_end" 'BEGIN {printf "%.4f", m / 1000}')" \
    "$(awk -v m="$peer_end" 'BEGIN {printf "%.4f", m / 1000}')" "extra=load=$(cut -d' ' -f1-3 /proc/loadavg | tr ' ' /)"
fi
for views in icon:icon list:detailed; do
  for key in End Home Down Up ctrl+a click shift+End shift+Home; do
    line="end-key-100k ${views%:*}/${views#*:} $key"
    for column in 4:frame_ms 5:settled_ms 6:main_thread_ms; do
      line+=" ${column#*:}=$(median_ms "dozi-${views%:*}" "$key" "${column%:*}")/$(median_ms "peer-${views#*:}" "$key" "${column%:*}")"
    done
    echo "$line"
  done
done
[ -n "${DOZI_END_KEY_KEEP:-}" ] && cp times.txt "$DOZI_END_KEY_KEEP"
return 0
