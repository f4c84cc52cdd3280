# The FFmpeg runs the benches' floors are made of: the work a command owes,
# done by plain ffmpeg with the arguments ours runs it with (ours reads a
# pinned input through its descriptor; these read the file by name).
# Sourced from the bench's work folder (the test encodes' input is written
# there once, in $registry_floor_dir when that is set).
#
#   ffmpeg_listings_in_turn: the seven capability listings of the FFmpeg
#     probe every registry build makes, each with "-hide_banner" and
#     `LC_ALL=C` as the only variable, one after another (each waited for
#     before the next starts);
#   ffmpeg_test_encodes: the four-frame test encodes that choose the H.264
#     and HEVC encoders (libx264, then libx265), with the probe's arguments;
#   registry_floor: both, in that order. `quorvanta` starts the seven
#     listings at once and makes a test encode only when an encoder is
#     chosen, so a command may well spend less on them;
#   $job_args: the arguments every job's FFmpeg run starts with; $mov_args:
#     the demuxer options of an MP4 or MOV input;
#   ffmpeg_header_probe DEMUXER-OPTIONS... -i URL: the header probe of a
#     media file (its first frame decoded);
#   ffmpeg_measure_video URL [times]: the measure every video tool makes of
#     a clip (every frame decoded, the first one's time shown); with "times",
#     as a source is measured for its times alone: the deblocking filter
#     skipped;
#   ffmpeg_measure_audio URL: the measure of a clip's sound (every audio
#     frame decoded and shown).

ffmpeg_program=$(command -v ffmpeg)
registry_floor_dir=${registry_floor_dir:-$PWD/.registry-floor}
mkdir -p "$registry_floor_dir"
head -c 24576 /dev/zero | tr '\0' '\200' >"$registry_floor_dir/probe.yuv"

ffmpeg_listings_in_turn() {
  for option in -version -encoders -decoders -muxers -demuxers -protocols -filters; do
    env -i LC_ALL=C "$ffmpeg_program" -hide_banner "$option" >/dev/null 2>&1 || return 1
  done
}

ffmpeg_test_encode() {  # encoder name, then its fixed arguments
  encoder=$1
  shift
  env -i LC_ALL=C "$ffmpeg_program" -hide_banner -nostdin -loglevel error -protocol_whitelist file \
    -max_alloc 16777216 -f rawvideo -pixel_format yuv420p -video_size 64x64 -framerate 30 \
    -i "file:$registry_floor_dir/probe.yuv" -frames:v 4 -an -c:v "$encoder" "$@" -threads 1 -f mp4 \
    -fs 1048576 -progress pipe:1 -y "file:$registry_floor_dir/probe.mp4" >/dev/null 2>&1
}

ffmpeg_test_encodes() {
  ffmpeg_test_encode libx264 -preset medium -crf 23 -pix_fmt yuv420p &&
    ffmpeg_test_encode libx265 -preset medium -crf 23 -pix_fmt yuv420p
}

registry_floor() { ffmpeg_listings_in_turn && ffmpeg_test_encodes; }

job_args="-hide_banner -nostdin -max_alloc 1073741824 -xerror -protocol_whitelist file,pipe -max_pixels 134217728"
mov_args="-enable_drefs 0 -use_absolute_path 0 -f mov"

ffmpeg_header_probe() {
  # shellcheck disable=SC2086
  ffmpeg -threads 1 $job_args -loglevel error "$@" -map '0:V:0?' \
    -vf "scale=w='if(lte(iw,16384)*lte(ih,16384),iw,0/0)':h=ih" -an -sn -dn -frames:v 1 -map_metadata -1 \
    -map_metadata:s -1 -map_chapters -1 -c:v rawvideo -threads 1 -f framehash pipe:1 >/dev/null
}

ffmpeg_measure_video() {
  skip=
  [ "${2:-}" != times ] || skip="-skip_loop_filter all"
  # shellcheck disable=SC2086
  ffmpeg $job_args -loglevel info $mov_args $skip -i "$1" -filter_complex \
    '[0:V:0]split[stream][first];[first]select=eq(n\,0),showinfo=checksum=0,nullsink' -map '[stream]' \
    -fps_mode passthrough -progress pipe:1 -f null - >/dev/null 2>&1
}

ffmpeg_measure_audio() {
  # shellcheck disable=SC2086
  ffmpeg $job_args -loglevel info $mov_args -i "$1" -filter_complex '[0:a:0]ashowinfo[stream]' -map '[stream]' \
    -progress pipe:1 -f null - >/dev/null 2>&1
}
