# shellcheck shell=sh
# Sourced by the scripts that listen to the show (tools/ci/test-sound.sh,
# bench/sound_paths.sh): a sound server with a null sink and no sound card,
# started as a given user in a folder of its own (its runtime files, its log,
# the recording of the sink's monitor and the pids of what it started), and
# all of it ended again. Callers source tools/lib/script_helpers.sh first.

# as USER: the words that run a command as USER (none for ourselves), with no
# supplementary groups; used unquoted, so that a background job's $! is the
# command's own process.
as() {
    [ "$1" = "$(id -un)" ] || echo "setpriv --reuid=$(id -u "$1") --regid=$(id -g "$1") --clear-groups"
}

# sound_session_start USER DIR SERVER [realtime]: SERVER (pulseaudio, or
# pipewire: PipeWire with WirePlumber and pipewire-pulse on a session bus of
# their own) as USER, its files in DIR, a null sink "listener" at 44.1 kHz
# made the default. "realtime" runs the server's processes under SCHED_FIFO
# as a desktop's rtkit would let them (only root can give it). Exports
# XDG_RUNTIME_DIR, HOME and PULSE_SERVER (and the session bus) for what runs
# in the session; session_name is the server's name.
sound_session_start() {
    session_user=$1 session_dir=$2 session_server=$3
    session_rt=""
    [ "${4:-}" != realtime ] || session_rt="chrt --fifo 20"
    mkdir -m 700 "$session_dir"
    [ "$session_user" = "$(id -un)" ] || chown "$session_user" "$session_dir"
    export XDG_RUNTIME_DIR="$session_dir" HOME="$session_dir" PULSE_SERVER="unix:$session_dir/pulse/native"
    session_as=$(as "$session_user")
    if [ "$session_server" = pulseaudio ]; then
        $session_rt $session_as pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit \
            --log-target=stderr --log-level=error -L module-native-protocol-unix 2>"$session_dir/server.log" &
        echo $! >"$session_dir/server.pid"
    else
        export DBUS_SESSION_BUS_ADDRESS="unix:path=$session_dir/bus"
        $session_as dbus-daemon --session --address="$DBUS_SESSION_BUS_ADDRESS" --nofork --nopidfile \
            2>"$session_dir/server.log" &
        echo $! >"$session_dir/bus.pid"
        sleep 0.5
        $session_rt $session_as pipewire 2>>"$session_dir/server.log" &
        echo $! >"$session_dir/server.pid"
        sleep 0.5
        $session_as wireplumber 2>>"$session_dir/server.log" &
        echo $! >"$session_dir/session.pid"
        $session_rt $session_as pipewire-pulse 2>>"$session_dir/server.log" &
        echo $! >"$session_dir/pulse.pid"
    fi
    waited=0
    until $session_as pactl info >/dev/null 2>&1; do
        waited=$((waited + 1))
        [ "$waited" -le 100 ] || { cat "$session_dir/server.log" >&2; return 1; }
        sleep 0.1
    done
    $session_as pactl load-module module-null-sink sink_name=listener rate=44100 channels=2 >/dev/null
    $session_as pactl set-default-sink listener
    # shellcheck disable=SC2034 # read by the scripts that source this
    session_name=$($session_as pactl info | sed -n 's/^Server Name: //p')
}

# sound_recording_start CHECKER: the sink's monitor recorded by sound_check's
# tap into the session's recording.raw (and when each piece came into
# recording.raw.times); returns once the recording runs.
sound_recording_start() {
    mkfifo "$session_dir/monitor"
    $session_as "$1" tap "$session_dir/recording.raw" <"$session_dir/monitor" &
    echo $! >"$session_dir/tap.pid"
    $session_as parec -d listener.monitor --raw --format=s16le --rate=44100 --channels=2 \
        --latency-msec=10 >"$session_dir/monitor" &
    echo $! >"$session_dir/recorder.pid"
    waited=0
    until [ -s "$session_dir/recording.raw" ]; do
        waited=$((waited + 1))
        [ "$waited" -le 100 ] || { echo "parec recorded nothing" >&2; return 1; }
        sleep 0.1
    done
}

# sound_session_stop: the recording ended (its last piece written), then the
# server and what came with it.
sound_session_stop() {
    if [ -f "$session_dir/recorder.pid" ]; then
        kill "$(cat "$session_dir/recorder.pid")" 2>/dev/null || true
        wait "$(cat "$session_dir/tap.pid")" 2>/dev/null || true
    fi
    for part in recorder tap pulse session server bus; do
        [ ! -f "$session_dir/$part.pid" ] || kill "$(cat "$session_dir/$part.pid")" 2>/dev/null || true
        rm -f "$session_dir/$part.pid"
    done
}

# sound_sessions_end DIR...: whatever the sessions in these folders still
# run is ended (an interrupted script's cleanup).
sound_sessions_end() {
    for folder in "$@"; do
        for pid in $(cat "$folder"/*.pid 2>/dev/null); do
            kill "$pid" 2>/dev/null || true
        done
    done
}

# sound_show_folder WORK [MUSIC]: the folder the show runs in, WORK/show,
# whose data/ holds the picture and the track (MUSIC in its place, when
# given), readable by any user; and WORK/track.raw, the track as a real
# decoder gives it: raw 16-bit stereo at 44.1 kHz. Sets show_dir.
sound_show_folder() {
    music_file=$(show_fact music_file '"\([^"\\]*\)"')
    picture_file=$(show_fact picture_file '"\([^"\\]*\)"')
    show_dir=$1/show
    mkdir -p "$show_dir/data"
    cp "$picture_file" "$show_dir/$picture_file"
    cp "${2:-$music_file}" "$show_dir/$music_file"
    chmod -R a+rX "$show_dir"
    oggdec --quiet --raw --output "$1/track.raw" "$show_dir/$music_file"
}

# sound_work_end WORK KEEP: the sessions in WORK's folders ended, what was
# recorded and judged copied into KEEP (when not empty), WORK removed.
sound_work_end() {
    sound_sessions_end "$1"/*/
    if [ -n "$2" ]; then
        mkdir -p "$2" && cp -R "$1/." "$2/" && rm -rf "$2/show"
    fi
    rm -rf "$1"
}
