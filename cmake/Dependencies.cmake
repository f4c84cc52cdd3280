# Every third-party library the modules link, found once here so that each
# imported target is visible to every folder.
find_package(Threads REQUIRED)
find_package(fmt REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(CLI11 REQUIRED)
find_package(ZLIB REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(Snappy CONFIG REQUIRED)

# pkg-config modules as imported targets PkgConfig::<name>.
function(quorvanta_pkg name)
  pkg_check_modules(${name} REQUIRED IMPORTED_TARGET GLOBAL ${ARGN})
endfunction()

quorvanta_pkg(expat expat)
quorvanta_pkg(pugixml pugixml)
quorvanta_pkg(pcre2 libpcre2-8)
quorvanta_pkg(libdeflate libdeflate)
# ISA-L: the streaming inflater of the PNG source decoder.
quorvanta_pkg(isal libisal)
quorvanta_pkg(zstd libzstd)
quorvanta_pkg(lzma liblzma)
quorvanta_pkg(brotli libbrotlienc libbrotlidec)
quorvanta_pkg(archive libarchive)
quorvanta_pkg(png libpng)
quorvanta_pkg(jpeg libjpeg)
quorvanta_pkg(webp libwebp libwebpmux libwebpdemux)
quorvanta_pkg(tiff libtiff-4)
quorvanta_pkg(avif libavif)
# HEIC and AVIF reading, HEIC writing (libde265, x265, dav1d/aom inside).
quorvanta_pkg(heif libheif)
quorvanta_pkg(jxl libjxl libjxl_threads)
# libavif, libheif, libjxl, libtiff, cairo and libcrypto are opened when
# first called (core/imaging/avif_library, platform/heic/heif_library,
# core/imaging/jxl_library, core/imaging/tiff_library, core/canvas,
# core/hash), so the programs' modules take only their headers:
# PkgConfig::<name>_headers, which also defines QV_<NAME>_SONAME, the soname
# of the library file pkg-config found. PkgConfig::<name> links the library
# itself, for tests that make fixtures with it.
function(quorvanta_runtime_pkg name library)
  foreach(property IN ITEMS LINK_LIBRARIES INCLUDE_DIRECTORIES COMPILE_OPTIONS)
    get_target_property(${property} PkgConfig::${name} INTERFACE_${property})
    if(NOT ${property})
      set(${property} "")
    endif()
  endforeach()
  set(soname "")
  foreach(file IN LISTS LINK_LIBRARIES)
    get_filename_component(file_name "${file}" NAME)
    if(file_name STREQUAL "lib${library}.so")
      # CMake's file(READ_ELF) reads no soname (3.25): binutils' objdump does.
      execute_process(COMMAND ${CMAKE_OBJDUMP} -p "${file}" OUTPUT_VARIABLE dynamic RESULT_VARIABLE failed)
      if(NOT failed AND dynamic MATCHES "\n *SONAME +([^ \n]+)")
        set(soname "${CMAKE_MATCH_1}")
        # For the package's dependencies (Install.cmake); a library the
        # programs do without (RECOMMENDED) is named among its recommends there.
        if(NOT "RECOMMENDED" IN_LIST ARGN)
          file(REAL_PATH "${file}" real_file)
          set_property(GLOBAL APPEND PROPERTY QV_RUNTIME_LIBRARY_FILES "${real_file}")
        endif()
      endif()
    endif()
  endforeach()
  if(NOT soname)
    message(FATAL_ERROR "no soname found for lib${library}.so among: ${LINK_LIBRARIES}")
  endif()
  string(TOUPPER "${name}" upper)
  add_library(PkgConfig::${name}_headers INTERFACE IMPORTED GLOBAL)
  set_target_properties(PkgConfig::${name}_headers PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${INCLUDE_DIRECTORIES}"
    INTERFACE_COMPILE_OPTIONS "${COMPILE_OPTIONS}"
    INTERFACE_COMPILE_DEFINITIONS "QV_${upper}_SONAME=\"${soname}\"")
  message(STATUS "lib${library} is loaded on first use as ${soname}")
endfunction()
quorvanta_runtime_pkg(avif avif)
quorvanta_runtime_pkg(heif heif)
quorvanta_runtime_pkg(jxl jxl)
quorvanta_runtime_pkg(tiff tiff)
# SHA-256 (core/hash).
quorvanta_pkg(crypto libcrypto)
quorvanta_runtime_pkg(crypto crypto)
quorvanta_pkg(lcms2 lcms2)
quorvanta_pkg(openexr OpenEXR)
quorvanta_pkg(cairo cairo)
quorvanta_runtime_pkg(cairo cairo)
# Feedback sounds of the desktop, played where a sound server runs; the
# program starts without the library.
quorvanta_pkg(canberra libcanberra)
quorvanta_runtime_pkg(canberra canberra RECOMMENDED)
# The SVG rasteriser, linked into quorvanta-svg-helper only.
quorvanta_pkg(librsvg librsvg-2.0)
quorvanta_pkg(freetype freetype2)
quorvanta_pkg(harfbuzz harfbuzz)
quorvanta_pkg(fontconfig fontconfig)
quorvanta_pkg(qpdf libqpdf)
quorvanta_pkg(poppler poppler-cpp)
# poppler's core classes, for libpdfium.so.
quorvanta_pkg(poppler_core poppler)
quorvanta_pkg(xcb xcb xcb-xfixes xcb-randr xcb-xtest)
# Full Unicode case mapping (archive member names that differ only in case)
# and character properties (the Pages codec's readable texts).
quorvanta_pkg(icu icu-uc)
# CommonMark parsing for the text engine and the document preflight. The
# core library alone: Debian's libcmark-gfm.pc also names the extensions
# library, whose link name only libcmark-gfm-extensions-dev installs.
find_path(CMARK_GFM_INCLUDE_DIR cmark-gfm.h REQUIRED)
find_library(CMARK_GFM_LIBRARY cmark-gfm REQUIRED)
add_library(cmark_gfm::cmark_gfm UNKNOWN IMPORTED GLOBAL)
set_target_properties(cmark_gfm::cmark_gfm PROPERTIES
  IMPORTED_LOCATION ${CMARK_GFM_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${CMARK_GFM_INCLUDE_DIR})
# The exhaustive deflater of the PNG optimiser; Debian ships no .pc file.
find_path(ZOPFLI_INCLUDE_DIR zopfli/zopfli.h REQUIRED)
find_library(ZOPFLI_LIBRARY zopfli REQUIRED)
add_library(zopfli::zopfli UNKNOWN IMPORTED GLOBAL)
set_target_properties(zopfli::zopfli PROPERTIES
  IMPORTED_LOCATION ${ZOPFLI_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${ZOPFLI_INCLUDE_DIR})
# The extensions library (pipe tables for the document preflight) has no
# pkg-config file of its own.
find_path(CMARK_GFM_EXTENSIONS_INCLUDE_DIR cmark-gfm-core-extensions.h REQUIRED)
find_library(CMARK_GFM_EXTENSIONS_LIBRARY cmark-gfm-extensions REQUIRED)
add_library(cmark_gfm::extensions UNKNOWN IMPORTED GLOBAL)
set_target_properties(cmark_gfm::extensions PROPERTIES
  IMPORTED_LOCATION ${CMARK_GFM_EXTENSIONS_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${CMARK_GFM_EXTENSIONS_INCLUDE_DIR}
  INTERFACE_LINK_LIBRARIES cmark_gfm::cmark_gfm)

# --- desktop-ui: the desktop's GUI toolkit.
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Test DBus)

# --- photos: QR codes and barcodes (ZXing-C++), faces (OpenCV's cascade
# detector on the cascades of opencv-data).
find_package(ZXing CONFIG REQUIRED)
find_path(OPENCV_OBJDETECT_INCLUDE_DIR opencv2/objdetect.hpp PATH_SUFFIXES opencv4 REQUIRED)
find_library(OPENCV_OBJDETECT_LIBRARY opencv_objdetect REQUIRED)
find_library(OPENCV_IMGPROC_LIBRARY opencv_imgproc REQUIRED)
find_library(OPENCV_CORE_LIBRARY opencv_core REQUIRED)
add_library(opencv::objdetect INTERFACE IMPORTED GLOBAL)
set_target_properties(opencv::objdetect PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${OPENCV_OBJDETECT_INCLUDE_DIR}
  INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${OPENCV_OBJDETECT_INCLUDE_DIR}
  INTERFACE_LINK_LIBRARIES "${OPENCV_OBJDETECT_LIBRARY};${OPENCV_IMGPROC_LIBRARY};${OPENCV_CORE_LIBRARY}")
