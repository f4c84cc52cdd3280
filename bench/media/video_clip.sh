# Sourced by the video comparison scripts: the generated 1080p test clip.
#
#   make_video_clip SECONDS GOP FILE
#
# A moving test picture under temporal noise, pink noise mixed with a
# drifting tone, H.264 at 8 Mb/s with a keyframe every GOP frames and AAC
# 192k; nothing is done when FILE exists.
make_video_clip() {
  [ ! -f "$3" ] || return 0
  ffmpeg -nostdin -hide_banner -loglevel error -y \
    -f lavfi -i "testsrc2=size=1920x1080:rate=25:duration=$1,noise=alls=12:allf=t" \
    -f lavfi -i "anoisesrc=color=pink:amplitude=0.2:duration=$1" \
    -f lavfi -i "sine=frequency=180:duration=$1" \
    -filter_complex "[1][2]amix=inputs=2,tremolo=f=4:d=0.7,aformat=channel_layouts=stereo[a]" \
    -map 0:v -map "[a]" -c:v libx264 -preset veryfast -b:v 8M -g "$2" -c:a aac -b:a 192k "$3"
}
