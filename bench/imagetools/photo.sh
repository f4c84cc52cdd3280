# Sourced by the image-tool comparisons: photo-like test pictures (an
# ImageMagick plasma enlarged fourfold, with sensor-like grain, so that
# nothing compresses away).
#
#   grainy_photo OUT.v WIDTH HEIGHT SIGMA SEED   an sRGB 8-bit vips image
#   grainy_jpeg OUT.jpg WIDTH HEIGHT SIGMA SEED  the same as a quality-90 JPEG
#   tagged_photo                                  p24.jpg (24 MP) and tagged.jpg,
#                                                 the same with GPS, camera
#                                                 tags, XMP, IPTC and a comment
#                                                 (both kept when present)
#   perlin_picture OUT WIDTH HEIGHT CELL [RS RO GS GO BS BO]
#                                                 smooth Perlin shapes in three
#                                                 8-bit bands, each band scaled
#                                                 and offset (grey by default:
#                                                 100 128 for all); OUT may carry
#                                                 saver options ("a.jpg[Q=90]")
#   without_media_tools                           puts failing ffmpeg/ffprobe
#                                                 stand-ins first on PATH, so an
#                                                 image run never probes FFmpeg

grainy_photo() {
  out=$1 w=$2 h=$3 sigma=$4 seed=$5
  convert -size "$((w / 4))x$((h / 4))" -seed "$seed" plasma:fractal -blur 0x2 -depth 8 base.png
  vips resize base.png big.v 4 --kernel cubic
  vips gaussnoise n.v "$w" "$h" --sigma "$sigma" --mean 0 && vips bandjoin "n.v n.v n.v" n3.v
  vips add big.v n3.v sum.v && vips cast sum.v c.v uchar && vips copy c.v "$out" --interpretation srgb
  rm -f base.png big.v n.v n3.v sum.v c.v
}

grainy_jpeg() {
  grainy_photo grainy.v "$2" "$3" "$4" "$5"
  vips copy grainy.v "$1[Q=90]"
  rm -f grainy.v
}

tagged_photo() {
  [ -f p24.jpg ] || grainy_jpeg p24.jpg 6000 4000 10 3
  if [ ! -f tagged.jpg ]; then
    cp p24.jpg tagged.jpg
    exiftool -q -overwrite_original -GPSLatitude=48.85 -GPSLatitudeRef=N -GPSLongitude=2.35 -GPSLongitudeRef=E \
      -Make=Canon -Model=EOS -SerialNumber=12345 -XMP:Creator=me -IPTC:Keywords=private -Comment=hello tagged.jpg
  fi
}

perlin_picture() {
  out=$1
  vips perlin perlin.v "$2" "$3" --cell-size "$4"
  shift 4
  [ $# -eq 6 ] || set -- 100 128 100 128 100 128
  vips linear --uchar perlin.v r.v -- "$1" "$2"
  vips linear --uchar perlin.v g.v -- "$3" "$4"
  vips linear --uchar perlin.v b.v -- "$5" "$6"
  vips bandjoin "r.v g.v b.v" "$out"
  rm -f perlin.v r.v g.v b.v
}

without_media_tools() {
  mkdir -p stub && printf '#!/bin/sh\nexit 1\n' > stub/ffmpeg && cp stub/ffmpeg stub/ffprobe && chmod +x stub/*
  PATH="$PWD/stub:$PATH"
}
