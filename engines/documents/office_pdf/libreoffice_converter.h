// The Office-to-PDF converter of this build: LibreOffice headless, started
// as soffice.bin itself (the soffice launcher would fork it as a grandchild
// out of the reach of the parent-death guard) with a fresh profile (seeded
// with the installation's build id, so that it starts once), the given fonts
// folder in a private fontconfig configuration and exactly the environment it
// needs. Everything it writes stays in the work folder, its temporary files
// included.
//
// Blocks the calling thread for the conversion; the child is reaped on it.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "engines/documents/office_pdf/office_to_pdf.h"

namespace quorvanta::documents::office_pdf {

inline constexpr std::string_view kSofficeProgram = "/usr/lib/libreoffice/program/soffice.bin";
// A backstop only: the client's deadline ends the helper, and LibreOffice
// with it.
inline constexpr std::chrono::minutes kSofficeTimeout{30};
// LibreOffice's exit status when a fresh profile asks for a restart.
inline constexpr int kSofficeRestartStatus = 81;

// A failed conversion in words a person understands: what failed and what to
// try, never LibreOffice's own output.
inline constexpr std::string_view kLibreOfficeCrashedText =
    "LibreOffice stopped unexpectedly while converting the document; try again, or open it in LibreOffice and "
    "save a new copy.";
inline constexpr std::string_view kLibreOfficeUnreadableText =
    "LibreOffice could not open the document, which may be damaged or protected by a password; try opening it in "
    "LibreOffice and saving a new copy.";
inline constexpr std::string_view kLibreOfficeNoOutputText =
    "LibreOffice could not save the converted document; check that the disk has free space and try again.";
inline constexpr std::string_view kLibreOfficeSlowText =
    "LibreOffice took too long to convert the document; try again, or try a smaller document.";
inline constexpr std::string_view kLibreOfficeMemoryText =
    "LibreOffice needed more memory than Quorvanta allows to convert the document; try a smaller document.";
inline constexpr std::string_view kLibreOfficeMissingText =
    "LibreOffice is not installed, so the document cannot be converted; install LibreOffice and try again.";
inline constexpr std::string_view kLibreOfficeFailedText =
    "LibreOffice could not convert the document; try again, or open it in LibreOffice and save a new copy.";

// "file://" and the path with every byte outside the unreserved set and "/"
// percent-encoded.
std::string file_url(const std::filesystem::path& path);

// The fontconfig file that includes `base` (the configuration the helper
// itself reads) and adds the font folders (their own files, not their
// subfolders), with `cache` as the first cache folder, where fontconfig
// writes.
std::string converter_fontconfig(const std::filesystem::path& base, const ConverterFontSettings& fonts,
                                 const std::filesystem::path& cache);

// The value of the "buildid=" line of LibreOffice's versionrc, which a
// profile records to know the installation it was made by.
std::optional<std::string> libreoffice_build_id(std::string_view versionrc);

// Renders `input.package` with the program at `program`.
std::expected<ConverterOutput, std::string> convert_with_libreoffice(const OfficeConversionInput& input,
                                                                    std::string_view program = kSofficeProgram);

}  // namespace quorvanta::documents::office_pdf
