#include "engines/documents/office_pdf/libreoffice_converter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "core/dochelper/doc_helper_protocol.h"
#include "core/subprocess/capture_runner.h"
#include "core/subprocess/command_spec.h"
#include "platform/files/unique_fd.h"

namespace quorvanta::documents::office_pdf {

namespace {

constexpr std::uint64_t kCaptureBytes = 64 * 1024;
constexpr std::uint64_t kLineBytes = 4096;
constexpr std::uint64_t kVersionrcBytes = 64 * 1024;

std::string xml_escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string system_text(int error_number) { return core::dochelper::system_error_text(error_number); }

std::expected<void, std::string> write_new_file(const std::filesystem::path& path, std::string_view bytes) {
  platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (fd.get() < 0) return std::unexpected(system_text(errno));
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd.get(), bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return std::unexpected(system_text(put < 0 ? errno : EIO));
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  if (::close(fd.release()) != 0 && errno != EINTR) return std::unexpected(system_text(errno));
  return {};
}

// A fresh profile whose extension folder lacks the installation's build id
// makes LibreOffice clear its extension cache and ask for a restart (exit
// 81), which costs a whole second start. Writing the build id the
// installation states beside the program (its versionrc) spares that start;
// without one, or with one LibreOffice does not accept, the restart below
// still happens. Extensions that need registering still are: LibreOffice
// compares the bundled and shared ones itself on every start.
void seed_profile(const std::filesystem::path& profile, std::string_view program) {
  platform::UniqueFd versionrc(
      ::open((std::filesystem::path(program).parent_path() / "versionrc").c_str(), O_RDONLY | O_CLOEXEC));
  if (versionrc.get() < 0) return;
  auto text = read_at_most(versionrc.get(), kVersionrcBytes);
  if (!text) return;
  const auto build_id = libreoffice_build_id(*text);
  if (!build_id) return;
  std::filesystem::path folder = profile;
  for (const char* part : {"", "user", "extensions"}) {
    if (*part != '\0') folder /= part;
    if (::mkdir(folder.c_str(), 0700) != 0) return;
  }
  (void)write_new_file(folder / "buildid", *build_id);
}

bool mentions(std::string_view text, std::string_view phrase) { return text.find(phrase) != std::string_view::npos; }

// What LibreOffice's failure means to a person: its error output and exit
// status are read here and never shown.
std::string failure_text(const core::ProcessFailure& failure) {
  switch (failure.kind) {
    case core::ProcessFailureKind::Timeout: return std::string(kLibreOfficeSlowText);
    case core::ProcessFailureKind::MemoryLimit: return std::string(kLibreOfficeMemoryText);
    case core::ProcessFailureKind::Cancelled:
    case core::ProcessFailureKind::InvalidCommand:
    case core::ProcessFailureKind::Io: return std::string(kLibreOfficeFailedText);
    case core::ProcessFailureKind::Exit: break;
  }
  const std::string_view said = failure.stderr;
  const bool crashed = (failure.status && WIFSIGNALED(*failure.status)) || mentions(said, "Fatal exception") ||
                       mentions(said, "Application Error");
  if (crashed) return std::string(kLibreOfficeCrashedText);
  if (mentions(said, "source file could not be loaded")) return std::string(kLibreOfficeUnreadableText);
  if (mentions(said, "impl_store")) return std::string(kLibreOfficeNoOutputText);
  return std::string(kLibreOfficeFailedText);
}

// The configuration the helper reads itself: FONTCONFIG_FILE when it names
// an absolute file, else the system's.
std::filesystem::path base_fontconfig() {
  const char* configured = std::getenv("FONTCONFIG_FILE");
  if (configured != nullptr && configured[0] == '/') return configured;
  return "/etc/fonts/fonts.conf";
}

}  // namespace

std::string file_url(const std::filesystem::path& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (const unsigned char c : path.native()) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      url.push_back(static_cast<char>(c));
    } else {
      url.push_back('%');
      url.push_back(kHex[c >> 4]);
      url.push_back(kHex[c & 15]);
    }
  }
  return url;
}

std::string converter_fontconfig(const std::filesystem::path& base, const ConverterFontSettings& fonts,
                                 const std::filesystem::path& cache) {
  // The private cache comes first: fontconfig writes into the first cache
  // folder it may write to, and the system's (writable for root) must not
  // collect the caches of folders that live for one conversion.
  std::string conf = "<?xml version=\"1.0\"?>\n<fontconfig>\n";
  conf += "  <cachedir>" + xml_escaped(cache.native()) + "</cachedir>\n";
  conf += "  <include ignore_missing=\"yes\">" + xml_escaped(base.native()) + "</include>\n";
  for (const auto& folder : fonts.font_folders) conf += "  <dir>" + xml_escaped(folder.native()) + "</dir>\n";
  // Only the fonts lying directly in a font folder are read: what its
  // subfolders hold (LibreOffice's profile and output in the work folder)
  // is neither scanned nor cached.
  if (!fonts.font_folders.empty()) {
    conf += "  <selectfont>\n    <rejectfont>\n";
    for (const auto& folder : fonts.font_folders) {
      conf += "      <glob>" + xml_escaped((folder / "*" / "*").native()) + "</glob>\n";
    }
    conf += "    </rejectfont>\n  </selectfont>\n";
  }
  conf += "</fontconfig>\n";
  return conf;
}

std::optional<std::string> libreoffice_build_id(std::string_view versionrc) {
  std::size_t start = 0;
  while (start < versionrc.size()) {
    std::size_t end = versionrc.find('\n', start);
    if (end == std::string_view::npos) end = versionrc.size();
    std::string_view line = versionrc.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with("buildid=") && line.size() > 8) return std::string(line.substr(8));
    start = end + 1;
  }
  return std::nullopt;
}

std::expected<ConverterOutput, std::string> convert_with_libreoffice(const OfficeConversionInput& input,
                                                                    std::string_view program) {
  const std::filesystem::path& folder = input.work_folder;
  const std::string_view extension =
      input.input_extension.empty() ? office_format_extension(input.format) : input.input_extension;
  const std::filesystem::path source = folder / ("input." + std::string(extension));
  const std::filesystem::path out = folder / "out";
  const std::filesystem::path conf = folder / "fonts.conf";
  if (auto written = write_new_file(source, input.package); !written) return std::unexpected(written.error());
  const ConverterFontSettings none;
  const ConverterFontSettings& fonts = input.fonts != nullptr ? *input.fonts : none;
  if (auto written = write_new_file(conf, converter_fontconfig(base_fontconfig(), fonts, folder / "cache"));
      !written) {
    return std::unexpected(written.error());
  }
  if (::mkdir(out.c_str(), 0700) != 0) return std::unexpected(system_text(errno));
  const std::filesystem::path temporary = folder / "tmp";
  if (::mkdir(temporary.c_str(), 0700) != 0) return std::unexpected(system_text(errno));
  seed_profile(folder / "profile", program);

  core::CommandLimits limits;
  limits.capture_limit = kCaptureBytes;
  limits.line_limit = kLineBytes;
  limits.timeout = kSofficeTimeout;
  limits.env = {{"HOME", folder.native()},
                {"PATH", "/usr/bin:/bin"},
                {"SAL_USE_VCLPLUGIN", "svp"},
                {"FONTCONFIG_FILE", conf.native()},
                // glibc gives each thread that allocates an arena of its own,
                // reserving 64 MiB of address space apiece. LibreOffice reads a
                // workbook's sheets on a thread per core, and on a machine with
                // many cores those reservations alone pass the helper's address
                // space cap: an allocation then fails in a worker, and LibreOffice
                // crashes or waits for that worker forever. Two arenas keep a
                // conversion within the cap.
                {"MALLOC_ARENA_MAX", "2"}};
  auto spec = core::validate_command(program, std::move(limits));
  if (!spec) return std::unexpected(std::string(kLibreOfficeMissingText));

  // LibreOffice's own temporary folders ("lu..." in TMPDIR) stay in the work
  // folder, which goes when the conversion ends, however it ends.
  spec->env["TMPDIR"] = temporary.native();
  std::vector<core::CommandArg> args = {
      core::text_arg("--headless"),
      core::text_arg("--norestore"),
      core::text_arg("--nologo"),
      core::text_arg("--nolockcheck"),
      core::text_arg("-env:UserInstallation=" + file_url(folder / "profile")),
      // The profile lives for one conversion: packing a backup of it for
      // safe mode when LibreOffice ends is wasted work.
      core::text_arg("-env:SecureUserConfig=false"),
      core::text_arg("--convert-to"),
      core::text_arg(input.target),
      core::text_arg("--outdir"),
      core::path_arg(out),
      core::path_arg(source),
  };
  const core::CancelFlag cancel = core::new_cancel_flag();
  std::expected<core::CapturedOutput, core::ProcessFailure> run;
  // A fresh profile makes the first start ask for a restart.
  for (int attempt = 0; attempt < 2; ++attempt) {
    run = core::run_captured(*spec, args, cancel, folder, core::ignore_lines);
    const bool restart = !run && run.error().kind == core::ProcessFailureKind::Exit && run.error().status &&
                         WIFEXITED(*run.error().status) && WEXITSTATUS(*run.error().status) == kSofficeRestartStatus;
    if (!restart) break;
  }
  if (!run) return std::unexpected(failure_text(run.error()));

  const std::filesystem::path pdf_path = out / ("input." + std::string(input.target));
  platform::UniqueFd pdf(::open(pdf_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (pdf.get() < 0) {
    return std::unexpected(
        std::string(mentions(run->stderr, "source file could not be loaded") ? kLibreOfficeUnreadableText
                                                                            : kLibreOfficeNoOutputText));
  }
  ConverterOutput output;
  auto read = read_at_most(pdf.get(), input.max_pdf_bytes + 1);
  if (!read) return std::unexpected(system_text(read.error()));
  output.pdf = std::move(*read);
  if (output.pdf.empty()) return std::unexpected(std::string(kLibreOfficeNoOutputText));
  return output;
}

OfficeResult<Omissions> convert_office_to_pdf(const DocHelperRequest& request, std::vector<std::string>& warnings) {
  return convert_office_to_pdf(request, warnings,
                               [](const OfficeConversionInput& input) { return convert_with_libreoffice(input); });
}

}  // namespace quorvanta::documents::office_pdf
