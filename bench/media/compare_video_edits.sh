#!/bin/sh
# Split, frame extraction and crop through `quorvanta run` beside plain
# ffmpeg doing the same work at equal settings, in one run, on a generated
# 1080p clip (moving test picture under temporal noise, pink noise and a
# drifting tone, a keyframe every 10 s):
#   - tool.video.split into one-minute parts against one
#     `ffmpeg -f segment -c copy` run. Ours also measures the clip and lists
#     its keyframes (one full decode of the picture) and decodes every part
#     before publishing it; its floor line holds that work, with the
#     registry build's FFmpeg probe (bench/media/floor_runs.sh), done
#     alone by plain ffmpeg;
#   - tool.video.extract_frames with count=10 against one ffmpeg run picking
#     the same ten frames with `-vf select`, and against its floor: the
#     registry build's probe, the header probe, the clip's measure and ten
#     seeking runs done alone by plain ffmpeg;
#   - tool.video.crop of a 960x540 rectangle against one crop command
#     (libx264 CRF 23 medium, audio copied);
#   - tool.video.redact of one 400x300 box over the whole clip in solid black
#     against one drawbox command at the same settings. Ours maps the
#     source's frame timestamps first and, before publishing, maps the
#     output's and reads the box back as rgb24; the last lines time those
#     read-backs alone with plain ffmpeg to show their share;
#   - mkv: the clip copied into Matroska by ffmpeg, as players and phones
#     make them (the sound keeps AAC's priming, so it starts before the
#     picture), cropped as above and trimmed to its middle third against a
#     seek and a re-encode (libx264 CRF 23 medium, AAC 160k);
#   - the colour read-back alone (bench/media/redaction_readback_bench, the
#     check the output goes through before publishing) on a clip whose whole
#     picture is black on every frame, against plain
#     `ffmpeg -f rawvideo -pix_fmt rgb24` of it, once written through a pipe
#     to a reader (as ours is) and once straight to /dev/null (no reader).
# Ratio = ffmpeg's time / ours (above 1: we are faster); each case runs QV_BENCH_RUNS times
# (default 1), interleaved (bench/timing.sh): medians, ranges and peaks.
#
#   bench/media/compare_video_edits.sh [path to quorvanta] [work folder]
#
# Size: QV_BENCH_VIDEO_SECONDS (600). QV_BENCH_CASES picks cases among
# "split frames crop redact mkv readback" (default all; mkv is timed on the
# first 300 s of the clip, QV_BENCH_MKV_SECONDS). Build the release preset first:
#   cmake --preset release && cmake --build --preset release -j 4 --target quorvanta redaction_readback_bench
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/timing.sh"
. "$root/bench/media/video_clip.sh"
bench_workspace quorvanta "${1:-}" "${2:-$(mktemp -d "${TMPDIR:-/tmp}/qv-video-edits-bench.XXXXXX")}"
[ -n "${2:-}" ] || trap 'rm -rf "$work"' EXIT
readback_bench=$(dirname "$ours")/redaction_readback_bench
runs=${QV_BENCH_RUNS:-1}
seconds=${QV_BENCH_VIDEO_SECONDS:-600}
cases=${QV_BENCH_CASES:-split frames crop redact mkv readback}
wanted() { case " $cases " in *" $1 "*) return 0 ;; esac; return 1; }

make_video_clip "$seconds" 250 clip.mp4
. "$root/bench/media/floor_runs.sh"

# The floors' runs, each started by the bench as one command (with
# floor_runs.sh's functions; sourcing it rewrites its 24 KiB probe input).
step=$((seconds * 25 / 10))
export step
cat > peers.sh <<PEERS
registry_floor_dir='$registry_floor_dir'
. '$root/bench/media/floor_runs.sh'
PEERS
cat >> peers.sh <<'PEERS'
# The split's floor, the work the tool owes done alone by plain ffmpeg in
# its order: the registry build's FFmpeg probe and test encodes, the
# source's header probe, the clip's measure (one full decode), the
# keyframe listing (another), the segmenting, and for every part its header
# probe, its measure and a decode of its other streams (each part's streams
# decoded once, as ours checks them).
split_floor() {
  rm -rf floor-parts && mkdir floor-parts &&
    registry_floor && ffmpeg_header_probe $mov_args -i file:clip.mp4 && ffmpeg_measure_video file:clip.mp4 &&
    ffmpeg $job_args -loglevel info $mov_args -i file:clip.mp4 -filter_complex \
      '[0:V:0]setpts=PTS-STARTPTS,split[video][keys];[keys]select=eq(key\,1),showinfo,nullsink' -map '[video]' \
      -an -sn -fps_mode passthrough -progress pipe:1 -f null - >/dev/null 2>&1 &&
    ffmpeg $job_args -loglevel error $mov_args -i file:clip.mp4 -map 0:V -map '0:a?' -map '0:s?' -c copy \
      -f segment -segment_format mp4 -reset_timestamps 1 -progress pipe:1 -y -segment_time 60 file:floor-parts/part-%d.mp4 \
      >/dev/null &&
    for part in floor-parts/*.mp4; do
      ffmpeg_header_probe $mov_args -i "file:$part" && ffmpeg_measure_video "file:$part" &&
        ffmpeg $job_args -loglevel error $mov_args -i "file:$part" -map 0:V -map -0:V:0 -map '0:a?' -f null - ||
        return 1
    done
}
# The frames' floor, the work the tool owes done alone by plain ffmpeg in
# its order: the registry build's FFmpeg probe and test encodes, the
# source's header probe, the clip's measure (one full decode) and ten
# seeking runs, one a frame, as ours makes them.
frames_floor() {
  registry_floor && ffmpeg_header_probe $mov_args -i file:clip.mp4 && ffmpeg_measure_video file:clip.mp4 ||
    return 1
  frame=0
  while [ "$frame" -lt 10 ]; do
    ffmpeg $job_args -loglevel error -ss "$(echo "scale=3; $frame * $step / 25" | bc)" $mov_args -i file:clip.mp4 \
      -map 0:V:0 -frames:v 1 -vf scale=1920:1080,setsar=1 -c:v png -update 1 -f image2 -progress pipe:1 -y \
      "file:out/seek-$frame.png" >/dev/null || return 1
    frame=$((frame + 1))
  done
}
PEERS
floor_case() { bench_case "$1" sh -c ". ./peers.sh && $2"; }
rounds=$runs

if wanted split; then
  bench_case split_ours "$ours" run tool.video.split clip.mp4 --param segment_seconds=60
  bench_before split_ours rm -rf "clip parts"
  bench_case split_peer ffmpeg -nostdin -loglevel error -y -i clip.mp4 -map 0:v -map 0:a -c copy \
    -f segment -segment_time 60 -segment_format mp4 -reset_timestamps 1 out/part-%d.mp4
  floor_case split_floor split_floor
fi

if wanted frames; then
  bench_case frames_ours "$ours" run tool.video.extract_frames clip.mp4 --param count=10
  bench_before frames_ours rm -rf "clip frames"
  pick="eq(n\\,0)"
  i=1
  while [ "$i" -lt 10 ]; do
    pick="$pick+eq(n\\,$((i * step)))"
    i=$((i + 1))
  done
  bench_case frames_peer ffmpeg -nostdin -loglevel error -y -i clip.mp4 -map 0:v:0 \
    -vf "select=$pick,scale=1920:1080,setsar=1" -fps_mode passthrough -frames:v 10 -c:v png out/frame-%02d.png
  floor_case frames_floor frames_floor
fi

if wanted crop; then
  bench_case crop_ours "$ours" run tool.video.crop clip.mp4 --param 'rect={"x":480,"y":270,"width":960,"height":540}'
  bench_before crop_ours rm -f "clip cropped.mp4"
  bench_case crop_peer ffmpeg -nostdin -loglevel error -y -i clip.mp4 \
    -map 0:v:0 -map 0:a:0 -vf "crop=960:540:480:270,setsar=1,format=yuv420p" -fps_mode:v passthrough \
    -c:v libx264 -preset medium -crf 23 -pix_fmt yuv420p -c:a copy -movflags +faststart out/peer-cropped.mp4
fi

if wanted redact; then
  bench_case redact_ours "$ours" run tool.video.redact clip.mp4 \
    --param 'regions=[{"rect":{"x":200,"y":100,"width":400,"height":300}}]'
  bench_before redact_ours rm -f "clip redacted.mp4"
  bench_case redact_peer ffmpeg -nostdin -loglevel error -y -i clip.mp4 \
    -map 0:v:0 -map 0:a:0 -vf "drawbox=x=200:y=100:w=400:h=300:color=0x000000:t=fill" -fps_mode:v passthrough \
    -c:v libx264 -preset medium -crf 23 -pix_fmt yuv420p -c:a copy -movflags +faststart out/peer-redacted.mp4
  # On the picture, and on our redacted output of the round.
  bench_case decode ffmpeg -nostdin -loglevel error -i clip.mp4 -map 0:v:0 -f null -
  bench_case timestamps ffmpeg -nostdin -loglevel error -y -i "clip redacted.mp4" -map 0:V:0 -an -sn \
    -vf "scale=2:2,setpts=PTS-STARTPTS" -c:v rawvideo -pix_fmt yuv420p -threads 1 -enc_time_base:v -1 \
    -fps_mode passthrough -f framecrc /dev/null
  bench_case colour ffmpeg -nostdin -loglevel error -y -i "clip redacted.mp4" -map 0:V:0 -vf format=rgb24 \
    -c:v rawvideo -pix_fmt rgb24 -threads 1 -fps_mode passthrough -f rawvideo /dev/null
fi

if wanted mkv; then
  mkv_seconds=${QV_BENCH_MKV_SECONDS:-300}
  [ -f clip.mkv ] || ffmpeg -nostdin -loglevel error -y -i clip.mp4 -t "$mkv_seconds" -map 0 -c copy clip.mkv
  bench_case mkv_crop_ours "$ours" run tool.video.crop clip.mkv \
    --param 'rect={"x":480,"y":270,"width":960,"height":540}'
  bench_before mkv_crop_ours rm -f "clip cropped.mkv"
  bench_case mkv_crop_peer ffmpeg -nostdin -loglevel error -y -i clip.mkv \
    -map 0:v:0 -map 0:a:0 -vf "crop=960:540:480:270,setsar=1,format=yuv420p" -fps_mode:v passthrough \
    -c:v libx264 -preset medium -crf 23 -pix_fmt yuv420p -c:a copy out/peer-cropped.mkv
  start=$((mkv_seconds / 3))
  end=$((2 * mkv_seconds / 3))
  bench_case mkv_trim_ours "$ours" run tool.video.trim clip.mkv --param "range={\"start\":$start,\"end\":$end}"
  bench_before mkv_trim_ours rm -f "clip trimmed.mkv"
  bench_case mkv_trim_peer ffmpeg -nostdin -loglevel error -y -ss $((start - 10)) \
    -i clip.mkv -ss 10 -t $((end - start)) -map 0:v:0 -map 0:a:0 -c:v libx264 -preset medium -crf 23 -c:a aac \
    -b:a 160k -ac 2 out/peer-trimmed.mkv
fi

if wanted readback; then
  # The colour read-back alone, on a clip covered in black from the first
  # frame to the last.
  ffmpeg -nostdin -loglevel error -y -i clip.mp4 -map 0:v:0 -vf "drawbox=x=0:y=0:w=iw:h=ih:color=0x000000:t=fill" \
    -c:v libx264 -preset veryfast -crf 23 -pix_fmt yuv420p covered.mp4
  frames=$(ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets -of csv=p=0 covered.mp4)
  bench_case readback_ours "$readback_bench" "$work/covered.mp4" 1920 1080 "$frames"
  bench_case readback_pipe sh -c \
    'ffmpeg -nostdin -loglevel error -i covered.mp4 -map 0:V:0 -f rawvideo -pix_fmt rgb24 pipe:1 | cat >/dev/null'
  bench_case readback_null ffmpeg -nostdin -loglevel error -y -i covered.mp4 -map 0:V:0 \
    -f rawvideo -pix_fmt rgb24 /dev/null
fi
bench_rounds
! wanted split || parts=$(ls "clip parts" | wc -l)

echo "video edits, ${seconds}-second 1920x1080 25 fps H.264/AAC clip ($(du -h clip.mp4 | cut -f1))"
bench_header
if wanted split; then
  bench_row "split every 60 s ($parts parts)" split_ours split_peer
  bench_row "  floor (probes, 2 + $parts decodes, segment)" split_ours split_floor
fi
if wanted frames; then
  bench_row "10 frames as PNG" frames_ours frames_peer
  bench_row "  floor (probes, measure, 10 seeks)" frames_ours frames_floor
fi
if wanted crop; then bench_row "crop to 960x540 (H.264 CRF 23)" crop_ours crop_peer; fi
if wanted redact; then
  bench_row "redact one box, solid (H.264 CRF 23)" redact_ours redact_peer
  bench_row "  one full decode of the picture" decode -
  bench_row "  one timestamp read-back (2x2 framecrc)" timestamps -
  bench_row "  the colour read-back (rgb24)" colour -
fi
if wanted mkv; then
  bench_row "MKV/AAC ${mkv_seconds} s: crop to 960x540" mkv_crop_ours mkv_crop_peer
  bench_row "MKV/AAC ${mkv_seconds} s: trim ${start}s to ${end}s" mkv_trim_ours mkv_trim_peer
fi
if wanted readback; then
  bench_row "colour read-back, whole picture ($frames fr.)" readback_ours readback_pipe
  bench_row "  against ffmpeg to /dev/null (no reader)" readback_ours readback_null
fi
