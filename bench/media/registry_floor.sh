# The FFmpeg work every command that builds the engine registry owes before
# its own work, done by plain ffmpeg, for the benches' floors. Sourced from
# the bench's work folder (the test encodes' input is written there once,
# in $registry_floor_dir when that is set).
#
#   ffmpeg_listings_in_turn: the seven capability listings of the FFmpeg
#     probe, each with "-hide_banner" and `LC_ALL=C` as the only variable,
#     one after another (each waited for before the next starts);
#   ffmpeg_test_encodes: the four-frame test encodes that choose the H.264
#     and HEVC encoders (libx264, then libx265), with the probe's arguments;
#   registry_floor: both, in that order.
#
# `quorvanta` starts the seven listings at once and makes a test encode only
# when an encoder is chosen, so a command may well spend less on them.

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
