/*
 * Takes in a request's input, a package folder or a ZIP file, and yields an opened document
 * together with its body storage. Both forms are read into one in-memory list of named parts,
 * which is brought to a single layout and then checked for marker names, duplicates and stream
 * limits. The checked parts are written as a new ZIP into a private temporary folder, and the
 * document is opened from that copy and not from the input. Byte counts run through the reads as
 * shared budgets, and the first failure ends the intake.
 */
#include "engines/documents/pages/reader/pages_package_intake.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <optional>
#include <span>
#include <unordered_set>
#include <utility>

#include <zlib.h>

#include "core/detect/detection_file.h"
#include "core/detect/zip_entry_reader.h"
#include "pages-codec/document/open_document.h"
#include "pages-codec/iwa/iwa_archives.h"
#include "pages-codec/iwa/iwa_chunks.h"
#include "pages-codec/iwa/pb_fields.h"
#include "pages-codec/package/package_directory.h"
#include "pages-codec/package/package_zip.h"
#include "pages-codec/text/pages_outline.h"
#include "platform/files/io_result.h"
#include "platform/files/no_follow_open.h"
#include "platform/files/read_up_to.h"
#include "platform/files/route_io.h"
#include "platform/files/route_metadata.h"
#include "platform/files/unique_fd.h"
#include "platform/files/write_all.h"

namespace quorvanta::engines::documents {

namespace {

using core::dochelper::doc_helper_failure;
using pages_codec::IworkError;
using pages_codec::IworkResult;

// The texts down to kObjectLimit go out as resourceLimit through limit(); the refusals after them
// go out as decode.
constexpr std::string_view kByteLimit = "Pages package byte limit exceeded";
constexpr std::string_view kExpandedLimit = "Pages expanded package byte limit exceeded";
constexpr std::string_view kEntryLimit = "Pages package entry limit exceeded";
constexpr std::string_view kNestingLimit = "Pages package nesting limit exceeded";
constexpr std::string_view kStreamLimit = "Pages object stream limit exceeded";
constexpr std::string_view kObjectLimit = "Pages object limit exceeded";
constexpr std::string_view kPasswordProtected = "This Pages document is password-protected";
// Both callers of check_marker_names recognise this text at the end of the failure message before
// they look at the index root. A message that no longer ended with it would turn that look off.
constexpr std::string_view kOlderFormat = "This older Pages format isn't supported";
constexpr std::string_view kNumbersDocument =
    "This is a Numbers spreadsheet, not a Pages document; export it from Numbers as an Excel workbook to convert "
    "it";
constexpr std::string_view kKeynoteDocument =
    "This is a Keynote presentation, not a Pages document; export it from Keynote as a PowerPoint file to convert "
    "it";
constexpr std::string_view kNotPages = "Package is not a Pages document";
// The package of Pages 2013 to 2015 keeps its object streams in this archive.
constexpr std::string_view kIndexArchive = "Index.zip";
// How much of an older index is read to find its root element.
constexpr std::size_t kIndexRootBytes = 16 * 1024;
constexpr std::string_view kLinkOrSpecial = "Pages package contains a link or special file";
constexpr std::string_view kDocumentStream = "Index/Document.iwa";
// The ZIP directory walk's text for a member flagged as encrypted.
constexpr std::string_view kZipEncryptedText = "Encrypted ZIP archives aren't supported yet.";
constexpr std::size_t kReadChunk = 64 * 1024;

// Returns the bare unexpected part, so functions with different expected value types can all
// return it directly.
std::unexpected<Failure> fail(const DocHelperRequest& request, std::string_view code,
                              std::string_view detail) {
  return std::unexpected(doc_helper_failure(request, code, detail));
}

std::unexpected<Failure> limit(const DocHelperRequest& request, std::string_view detail) {
  return fail(request, "resourceLimit", detail);
}

// The functions that return IworkResult have no request to build a Failure from;
// take_in_pages_package turns their errors into one.
std::unexpected<IworkError> io_error(core::IoError error) {
  return std::unexpected(IworkError(IworkError::Io{std::move(error)}));
}

// Reads at most `budget` + 1 bytes of an open file and charges them.
std::expected<std::string, Failure> read_capped(const DocHelperRequest& request, int fd,
                                                PackageByteBudget& budget) {
  // Held one below the largest size_t so that the + 1 in the read cannot wrap to zero.
  const std::uint64_t allowed =
      std::min<std::uint64_t>(budget.remaining, std::numeric_limits<std::size_t>::max() - 1);
  auto bytes = platform::read_up_to(fd, static_cast<std::size_t>(allowed) + 1);
  if (!bytes) return fail(request, "decode", core::dochelper::system_error_text(bytes.error()));
  // The extra byte tells a full budget from an exceeded one: with 100 left, up to 101 bytes are
  // asked for, 100 pass and leave 0, and 101 are refused. Testing before the subtraction also
  // keeps the unsigned budget from wrapping.
  if (bytes->size() > budget.remaining) return limit(request, kByteLimit);
  budget.remaining -= bytes->size();
  return std::move(*bytes);
}

// The password markers, then the older format's index, by whole names.
std::expected<void, Failure> check_marker_names(const DocHelperRequest& request,
                                                const std::vector<std::string_view>& names) {
  // Names must match in full from the package root, so "Data/index.xml" is no marker. A package
  // wrapped in a folder therefore shows its markers only after normalize_package has cut the
  // folder off.
  const auto named = [&](std::initializer_list<std::string_view> wanted) {
    return std::any_of(names.begin(), names.end(), [&](std::string_view name) {
      return std::find(wanted.begin(), wanted.end(), name) != wanted.end();
    });
  };
  // Password markers win: a package with both ".iwph" and "index.xml" is reported as
  // password-protected.
  if (named({".iwph", "encryptedIndex", ".iwpv2"}))
    return fail(request, "decode", kPasswordProtected);
  if (named({"index.xml.gz", "index.xml"})) return fail(request, "decode", kOlderFormat);
  return {};
}

// The start of an older index, inflated when it is gzip'd; empty when it
// does not inflate.
std::string older_index_start(std::string_view bytes, bool gzipped) {
  if (!gzipped) return std::string(bytes.substr(0, kIndexRootBytes));
  std::string out(kIndexRootBytes, '\0');
  z_stream stream{};
  // Adding 16 to the window bits makes zlib expect a gzip header and trailer instead of a zlib
  // one.
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return {};
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  // zlib counts input in uInt, so a longer input is clamped and not cut to its low bits. One
  // inflate call is enough because the output is bounded by kIndexRootBytes.
  stream.avail_in = static_cast<uInt>(std::min<std::size_t>(bytes.size(), std::numeric_limits<uInt>::max()));
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = inflate(&stream, Z_SYNC_FLUSH);
  const std::size_t got = out.size() - stream.avail_out;
  inflateEnd(&stream);
  // A full output or an input cut short is normal here, since only the start is wanted. Other
  // statuses, such as a data error, give an empty string, which older_index_refusal answers with
  // the older-format text.
  if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) return {};
  out.resize(got);
  return out;
}

// The sentence for an older iWork index: Numbers and Keynote name their
// root elements so; every other is the older Pages format.
std::string_view older_index_refusal(std::string_view start) {
  // Steps over declarations to the first real tag: in "<?xml version='1.0'?><ls:document>" the
  // first '<' is followed by '?', so the second one is used and the root is "ls:document".
  std::size_t at = start.find('<');
  while (at != std::string_view::npos && at + 1 < start.size() &&
         (start[at + 1] == '?' || start[at + 1] == '!')) {
    at = start.find('<', at + 1);
  }
  if (at == std::string_view::npos) return kOlderFormat;
  // If no delimiter follows the name, the count comes out larger than the text and substr stops at
  // its end. A '<' as the last character gives an empty root, hence the older-format text.
  const std::string_view root = start.substr(at + 1, start.find_first_of(" \t\r\n/>", at + 1) - at - 1);
  if (root == "ls:document") return kNumbersDocument;
  if (root == "key:presentation" || root == "presentation") return kKeynoteDocument;
  return kOlderFormat;
}

// A package's entries as the newer format holds them: those of a package
// inside a single folder "Name.pages/" without the folder, and the object
// streams of the Pages 2013 to 2015 package's Index.zip in its place.
std::expected<void, Failure> normalize_package(const DocHelperRequest& request, std::vector<PackageEntry>& entries);

// The unpacked entries of a ZIP package held in memory, in central-directory
// order, folder entries left out, under a fresh budget of `input_bytes`.
std::expected<std::vector<PackageEntry>, Failure> unpack_zip_package(
    const DocHelperRequest& request, std::string_view bytes) {
  core::MemoryDetectionFile file(bytes);
  auto reader = core::ZipArchiveReader::open(file, bytes.size(), request.input_path,
                                             core::zip_unbounded_limits("read package"));
  if (!reader) {
    // Encryption found by the directory walk is recognised by comparing the whole detail text, so
    // kZipEncryptedText has to stay equal to the reader's wording.
    if (reader.error().detail == kZipEncryptedText)
      return fail(request, "decode", kPasswordProtected);
    return fail(request, "decode", reader.error().detail);
  }
  // Counts folder entries too, although they are left out of the result, and runs before any
  // member is unpacked.
  if (reader->entry_count() > kPagesPackageMaxEntries) return limit(request, kEntryLimit);
  std::vector<std::string_view> names;
  names.reserve(reader->entry_count());
  for (std::size_t i = 0; i < reader->entry_count(); ++i)
    names.push_back(reader->entry(i).raw_name);
  // Looking at the names first gives an old or protected package its own refusal before its
  // members are unpacked.
  if (auto checked = check_marker_names(request, names); !checked) {
    // An older index: its root element tells a spreadsheet or presentation
    // from an older Pages document.
    if (checked.error().message.ends_with(kOlderFormat)) {
      for (std::size_t i = 0; i < reader->entry_count(); ++i) {
        const std::string_view name = reader->entry(i).raw_name;
        if (name != "index.xml" && name != "index.xml.gz") continue;
        auto stream = reader->open_data(i);
        // An index that cannot be opened still ends in the older-format refusal returned below.
        if (!stream) break;
        std::string start(kIndexRootBytes, '\0');
        std::size_t have = 0;
        // A read may deliver less than asked for, so it is repeated until the buffer is full or
        // the member ends. A read error keeps what has arrived, because a short start can still
        // hold the root element.
        while (have < start.size()) {
          auto got = stream->read(std::span<char>(start.data() + have, start.size() - have));
          if (!got || *got == 0) break;
          have += *got;
        }
        start.resize(have);
        // For "index.xml.gz" the start holds up to 16 KiB of gzip data taken out of the ZIP
        // member, so it needs this second inflation; "index.xml" is used as it is.
        return fail(request, "decode", older_index_refusal(older_index_start(start, name.ends_with(".gz"))));
      }
    }
    return std::unexpected(std::move(checked).error());
  }
  std::uint64_t remaining = request.input_bytes;
  std::vector<PackageEntry> entries;
  std::string buffer(kReadChunk, '\0');
  for (std::size_t i = 0; i < reader->entry_count(); ++i) {
    const core::ZipEntryInfo& info = reader->entry(i);
    // Locating, opening and the encryption checks come before folder entries are skipped, so a
    // damaged or encrypted folder entry also fails the package.
    if (auto located = reader->data_offset(i); !located)
      return fail(request, "decode", located.error().detail);
    if (info.encrypted) return fail(request, "decode", kPasswordProtected);
    auto stream = reader->open_data(i);
    if (!stream) return fail(request, "decode", stream.error().detail);
    if (stream->encrypted()) return fail(request, "decode", kPasswordProtected);
    if (info.raw_name.ends_with('/') || info.raw_name.ends_with('\\')) continue;
    // The declared size allows an early refusal before anything is unpacked; the loop below counts
    // the bytes that really arrive.
    if (info.unpacked_size > remaining) return limit(request, kExpandedLimit);
    std::string content;
    // Reads at most one byte past the budget. With 10 left and 10 already read, one more byte is
    // requested: getting it makes 11 and is refused below, while a read of 0 means an exact fit.
    while (content.size() <= remaining) {
      const auto want = static_cast<std::size_t>(
          std::min<std::uint64_t>(buffer.size(), remaining + 1 - content.size()));
      auto got = stream->read(std::span<char>(buffer.data(), want));
      if (!got) return fail(request, "decode", got.error().detail);
      if (*got == 0) break;
      content.append(buffer.data(), *got);
    }
    if (content.size() > remaining) return limit(request, kExpandedLimit);
    remaining -= content.size();
    entries.push_back(PackageEntry{info.raw_name, std::move(content)});
  }
  return entries;
}

// Deeper names such as "Index/Tables/Tile.iwa" count as well; parts outside "Index/" are not
// walked as streams.
bool is_object_stream(std::string_view name) {
  return name.size() > 5 && name.starts_with("Index/") && name.ends_with(".iwa");
}

// Walks an object stream chunk by chunk, adding the decompressed length to
// `total`, then checks its archives.
std::expected<void, Failure> check_object_stream(const DocHelperRequest& request,
                                                 std::string_view content, std::uint64_t budget,
                                                 std::uint64_t& total) {
  std::size_t p = 0;
  std::string chunk;
  while (p < content.size()) {
    if (content.size() - p < 4) return fail(request, "decode", "truncated IWA chunk header");
    // The three bytes after the first header byte hold the body length, lowest byte first: 0x10
    // 0x02 0x00 gives 16 + 2 * 256 = 528, so the next chunk begins 532 bytes further on. The casts
    // to unsigned char keep bytes from 0x80 up from turning into negative values.
    const std::size_t length =
        static_cast<unsigned char>(content[p + 1]) |
        (static_cast<std::size_t>(static_cast<unsigned char>(content[p + 2])) << 8) |
        (static_cast<std::size_t>(static_cast<unsigned char>(content[p + 3])) << 16);
    // Written as a subtraction, which cannot wrap because at least four bytes are known to remain.
    if (length > content.size() - p - 4) return fail(request, "decode", "truncated IWA chunk body");
    chunk.clear();
    // The decoder gets its own position; the walk moves on by the length checked above.
    std::size_t offset = p;
    if (auto decoded = pages_codec::iwa_decompress_chunk(content, offset, chunk); !decoded) {
      return fail(request, "decode", decoded.error());
    }
    // Sticks at the largest value instead of wrapping, so a huge sum still counts as over the
    // budget. The total belongs to the caller and runs on across the streams of the package.
    total = total > std::numeric_limits<std::uint64_t>::max() - chunk.size()
                ? std::numeric_limits<std::uint64_t>::max()
                : total + chunk.size();
    // Checked after each chunk, so decompression goes at most one chunk past the budget.
    if (total > budget) return limit(request, kStreamLimit);
    p += 4 + length;
  }
  // Reads the whole stream at once, and so comes only after the walk has shown that its
  // decompressed size fits the budget.
  auto archives = pages_codec::iwa_read_archives(content);
  if (!archives) return fail(request, "decode", archives.error());
  if (archives->size() > kPagesStreamMaxArchives) return limit(request, kObjectLimit);
  for (const pages_codec::IwaArchive& archive : *archives) {
    // Only the first message of an archive is test-parsed; an archive without messages is parsed
    // as an empty payload. The object limit above holds for each stream, not for the package.
    const std::string_view payload = archive.messages.empty()
                                         ? std::string_view()
                                         : std::string_view(archive.messages.front().payload);
    if (auto parsed = pages_codec::iwa_parse_fields(payload); !parsed)
      return fail(request, "decode", parsed.error());
  }
  return {};
}

// O_DIRECTORY makes a path that names a file fail here. The descriptor passes to the route, from
// which read_route_dir reaches everything below.
platform::IoResult<platform::DirectoryRoute> open_folder(const std::filesystem::path& path) {
  const std::string name = QV_TRY(platform::kernel_text(path.native()));
  const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return platform::last_os_error();
  return platform::DirectoryRoute::root(platform::UniqueFd(fd), path);
}

// Goes depth first and builds names relative to the package root with '/', so a file in a folder
// gets the same form of name as a ZIP member, such as "Index/Document.iwa". The starting folder of
// the intake has depth 0, and a folder at exactly kPagesPackageMaxDepth is still read. The budget
// and the entries are shared by all levels.
std::expected<void, Failure> read_route_dir(const DocHelperRequest& request,
                                            const platform::DirectoryRoute& folder,
                                            const std::string& relative, int depth,
                                            PackageByteBudget& budget,
                                            std::vector<PackageEntry>& entries) {
  if (depth > kPagesPackageMaxDepth) return limit(request, kNestingLimit);
  auto listed = platform::route_list_directory(folder, std::numeric_limits<std::size_t>::max());
  if (!listed) return fail(request, "decode", listed.error().message());
  for (const platform::EntryRoute& item : *listed) {
    // Only files are added to the list, so folders do not use up the limit, but once the list is
    // full any further item, even a folder, ends the walk.
    if (entries.size() >= kPagesPackageMaxEntries) return limit(request, kEntryLimit);
    auto metadata = platform::route_entry_metadata(item);
    if (!metadata) return fail(request, "decode", metadata.error().message());
    const std::string name = relative.empty() ? *item.name() : relative + '/' + *item.name();
    switch (metadata->kind) {
      case platform::EntryKind::Directory: {
        auto inner = platform::route_enter_directory(item);
        if (!inner) return fail(request, "decode", inner.error().message());
        QV_TRY(read_route_dir(request, *inner, name, depth + 1, budget, entries));
        break;
      }
      case platform::EntryKind::RegularFile: {
        auto fd = platform::route_open_file(item, false);
        if (!fd) return fail(request, "decode", fd.error().message());
        auto bytes = read_capped(request, fd->get(), budget);
        if (!bytes) return std::unexpected(std::move(bytes).error());
        entries.push_back(PackageEntry{name, std::move(*bytes)});
        break;
      }
      case platform::EntryKind::Symlink:
      case platform::EntryKind::Special:
        // A link or special file fails the whole package; leaving it out would convert a package
        // with a part missing and no word of it.
        return fail(request, "decode", kLinkOrSpecial);
    }
  }
  return {};
}

// Creates `path` exclusively and writes `bytes` to it.
IworkResult<void> write_new_file(const std::filesystem::path& path, std::string_view bytes) {
  auto name = platform::kernel_text(path.native());
  if (!name) return io_error(std::move(name).error());
  const platform::UniqueFd fd(
      ::open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
  if (!fd) return io_error(core::IoError::from_errno(errno));
  if (auto written = platform::write_all(fd.get(), bytes); !written)
    return io_error(std::move(written).error());
  return {};
}

// The message type of the document archive, object 1 of the document
// stream: 1 for a spreadsheet's or a presentation's, 10000 for a Pages
// document's.
std::optional<std::uint32_t> document_archive_type(const pages_codec::IworkDocument& document) {
  const auto stream = document.streams.find(std::string(kDocumentStream));
  if (stream == document.streams.end()) return std::nullopt;
  for (const pages_codec::IwaArchive& archive : stream->second) {
    if (archive.identifier == 1 && !archive.messages.empty()) return archive.messages.front().type;
  }
  // Reached when no object 1 with a message exists; take_in_pages_package then falls back to the
  // general kNotPages text.
  return std::nullopt;
}

std::expected<void, Failure> normalize_package(const DocHelperRequest& request, std::vector<PackageEntry>& entries) {
  // One folder "Name.pages/" holding the whole package.
  if (!entries.empty()) {
    const std::string& first = entries.front().path;
    const std::size_t slash = first.find('/');
    // Has to be a copy: the loop that cuts the folder off also changes the first entry's path,
    // which first refers to.
    const std::string folder = slash == std::string::npos ? std::string() : first.substr(0, slash + 1);
    // "Report.pages/Index/Document.iwa" gives the folder "Report.pages/". More than 7 characters
    // are required because ".pages/" alone has 7 and no name. A single entry outside the folder
    // leaves all the paths as they are.
    const bool wrapped = folder.size() > 7 && folder.ends_with(".pages/") &&
                         std::all_of(entries.begin(), entries.end(), [&](const PackageEntry& entry) {
                           return entry.path.starts_with(folder) && entry.path.size() > folder.size();
                         });
    if (wrapped) {
      for (PackageEntry& entry : entries) entry.path.erase(0, folder.size());
    }
  }
  const auto has = [&](std::string_view name) {
    return std::any_of(entries.begin(), entries.end(), [&](const PackageEntry& entry) { return entry.path == name; });
  };
  // Asked after the folder is cut off, so a wrapped package with an Index.zip is handled too. If
  // Index/Document.iwa is already present, Index.zip stays an ordinary part.
  if (has(kDocumentStream) || !has(kIndexArchive)) return {};
  // The object streams of a Pages 2013 to 2015 package, unpacked under the
  // same limits as a package's own entries.
  std::vector<PackageEntry> unpacked;
  for (PackageEntry& entry : entries) {
    if (entry.path != kIndexArchive) {
      // Parts are moved out of the caller's list, so after a failure further on the list is partly
      // emptied and must not be used.
      unpacked.push_back(std::move(entry));
      continue;
    }
    std::vector<PackageEntry> inner = QV_TRY(unpack_zip_package(request, entry.bytes));
    // Inner parts keep the names they have inside Index.zip, without a prefix. One that repeats an
    // outer name is caught later as a duplicate.
    for (PackageEntry& part : inner) unpacked.push_back(std::move(part));
    if (unpacked.size() > kPagesPackageMaxEntries) return limit(request, kEntryLimit);
  }
  entries = std::move(unpacked);
  return {};
}

}  // namespace

// Charges the packed size of a ZIP input; unpack_zip_package counts the unpacked bytes separately.
std::expected<std::string, Failure> read_package_file_capped(const DocHelperRequest& request,
                                                             const std::filesystem::path& path,
                                                             PackageByteBudget& budget) {
  auto fd = platform::open_regular_file_no_follow(path);
  if (!fd) return fail(request, "decode", fd.error().message());
  return read_capped(request, fd->get(), budget);
}

std::expected<void, Failure> read_pages_package_dir(const DocHelperRequest& request,
                                                    const std::filesystem::path& root,
                                                    const std::filesystem::path& relative,
                                                    int depth, PackageByteBudget& budget,
                                                    std::vector<PackageEntry>& entries) {
  if (depth > kPagesPackageMaxDepth) return limit(request, kNestingLimit);
  auto folder = open_folder(relative.empty() ? root : root / relative);
  if (!folder) return fail(request, "decode", folder.error().message());
  std::string prefix;
  // Drops empty and "." components so that names stay in package form: "./Index/" gives the prefix
  // "Index".
  for (const auto& part : relative) {
    if (part.empty() || part == ".") continue;
    if (!prefix.empty()) prefix += '/';
    prefix += part.string();
  }
  return read_route_dir(request, *folder, prefix, depth, budget, entries);
}

// Expects entries that normalize_package has been through, since names are compared from the
// package root.
std::expected<void, Failure> check_pages_package_entries(const DocHelperRequest& request,
                                                         const std::vector<PackageEntry>& entries) {
  std::vector<std::string_view> names;
  names.reserve(entries.size());
  for (const PackageEntry& entry : entries) names.push_back(entry.path);
  // A ZIP with a marker at its root was already refused while unpacking. This catches folder
  // inputs and markers that came to the root when a wrapping folder was removed.
  if (auto checked = check_marker_names(request, names); !checked) {
    // An older index: a spreadsheet's or presentation's says what it is.
    if (checked.error().message.ends_with(kOlderFormat)) {
      for (const PackageEntry& entry : entries) {
        if (entry.path != "index.xml" && entry.path != "index.xml.gz") continue;
        return fail(request, "decode",
                    older_index_refusal(older_index_start(entry.bytes, entry.path.ends_with(".gz"))));
      }
    }
    return std::unexpected(std::move(checked).error());
  }
  if (std::find(names.begin(), names.end(), kDocumentStream) == names.end()) {
    return fail(request, "decode", "Missing Index/Document.iwa");
  }
  // The smaller of the request's limit and the fixed cap applies to the decompressed size of all
  // object streams together.
  const std::uint64_t budget = std::min(request.input_bytes, kPagesObjectStreamMaxBytes);
  std::uint64_t total = 0;
  std::unordered_set<std::string_view> seen;
  for (const PackageEntry& entry : entries) {
    // With two parts of one name it would be unclear which of them the document is built from. The
    // set holds views into the entries, which stay unchanged during the loop.
    if (!seen.insert(entry.path).second)
      return fail(request, "decode", "Duplicate Pages package part");
    if (is_object_stream(entry.path))
      QV_TRY(check_object_stream(request, entry.bytes, budget, total));
  }
  return {};
}

IworkResult<void> save_package_entries(const std::vector<PackageEntry>& entries,
                                       const std::filesystem::path& destination,
                                       bool as_directory) {
  if (as_directory) return pages_codec::iwork_write_package_directory(entries, destination);
  const std::string bytes = QV_TRY(pages_codec::iwork_package_zip_bytes(entries));
  return write_new_file(destination, bytes);
}

IworkResult<pages_codec::IworkPackage> read_package_dir_sorted(const std::filesystem::path& path) {
  return pages_codec::iwork_read_package_directory(path);
}

IworkResult<pages_codec::IworkDocument> open_saved_package(const std::filesystem::path& path) {
  auto name = platform::kernel_text(path.native());
  if (!name) return io_error(std::move(name).error());
  pages_codec::IworkPackage package;
  struct stat status {};
  // If stat fails, the path is treated as a file, and the open below reports the error.
  if (::stat(name->c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
    package = QV_TRY(read_package_dir_sorted(path));
  } else {
    const platform::UniqueFd fd(::open(name->c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return io_error(core::IoError::from_errno(errno));
    // Sets no real limit of its own; the intake calls this on the copy it has just written from
    // parts that passed the limits.
    auto bytes = platform::read_up_to(fd.get(), std::numeric_limits<std::size_t>::max() - 1);
    if (!bytes) return io_error(core::IoError::from_errno(bytes.error()));
    package = QV_TRY(pages_codec::iwork_read_package_zip(*bytes));
  }
  pages_codec::IworkDocument document =
      QV_TRY(pages_codec::iwork_document_from_package(std::move(package)));
  // A kind known from the extension replaces the one found in the contents, so for the intake it
  // follows the copy's name and not the input's.
  if (const auto kind = pages_codec::iwork_kind_from_extension(path);
      kind != pages_codec::DocumentKind::Unknown) {
    document.kind = kind;
  }
  return document;
}

std::expected<PagesIntake, Failure> take_in_pages_package(const DocHelperRequest& request) {
  const std::filesystem::path input(request.input_path);
  PackageByteBudget budget{request.input_bytes};
  std::vector<PackageEntry> entries;
  std::error_code ignored;
  // An error while asking counts as "not a folder", and the file read that follows then reports
  // the problem.
  if (std::filesystem::is_directory(input, ignored)) {
    QV_TRY(read_pages_package_dir(request, input, {}, 0, budget, entries));
  } else {
    const std::string bytes = QV_TRY(read_package_file_capped(request, input, budget));
    entries = QV_TRY(unpack_zip_package(request, bytes));
  }
  // The order matters: the check looks for names at the package root, and nothing is written until
  // it has passed.
  QV_TRY(normalize_package(request, entries));
  QV_TRY(check_pages_package_entries(request, entries));

  const std::filesystem::path output(request.output_path);
  const std::filesystem::path parent = output.parent_path();
  // Created beside the output file. An output path without a folder part passes null instead of an
  // empty path.
  auto folder =
      core::create_private_temp_folder(parent.empty() ? nullptr : &parent, ".pages-read-");
  if (!folder) return fail(request, "io", folder.error().message());
  const std::filesystem::path copy = folder->path() / "document.pages";
  if (auto saved = save_package_entries(entries, copy, false); !saved) {
    return fail(request, "io", pages_codec::iwork_error_message(saved.error()));
  }
  // Frees the unpacked parts before the copy is read back, so that the package is not held in
  // memory twice. clear alone would keep the vector's own storage.
  entries.clear();
  entries.shrink_to_fit();
  auto document = open_saved_package(copy);
  if (!document) return fail(request, "decode", pages_codec::iwork_error_message(document.error()));
  const auto outline = pages_codec::iwork_pages_outline(*document);
  if (document->kind != pages_codec::DocumentKind::Pages || !outline) {
    // A spreadsheet or a presentation of the same family says so.
    if (!outline && document_archive_type(*document) == 1) {
      const bool slides = std::any_of(document->streams.begin(), document->streams.end(), [](const auto& stream) {
        return stream.first.starts_with("Index/Slide") || stream.first.starts_with("Index/MasterSlide") ||
               stream.first.starts_with("Index/TemplateSlide");
      });
      return fail(request, "decode", slides ? kKeynoteDocument : kNumbersDocument);
    }
    return fail(request, "decode", kNotPages);
  }
  // The folder goes to the caller along with the document, so the temporary folder's handle lives
  // as long as the result does.
  return PagesIntake{std::move(*folder), std::move(*document), outline->body_storage};
}

}  // namespace quorvanta::engines::documents
