// Library set-up, documents, form environments and pages.
#include <Annot.h>
#include <GlobalParams.h>
#include <Error.h>
#include <GfxState.h>
#include <PDFDoc.h>
#include <Page.h>
#include <SplashOutputDev.h>
#include <Stream.h>
#include <XRef.h>
#include <poppler-config.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>

#include "compat/pdfium/pdfium_objects.h"

namespace quorvanta::pdfium {
namespace {

thread_local unsigned long last_error = FPDF_ERR_SUCCESS;

// poppler reports syntax trouble on standard error; a library keeps quiet.
void silent_errors(ErrorCategory, Goffset, const char*) {}

std::once_flag init_once;

}  // namespace

void set_last_error(unsigned long code) { last_error = code; }

void ensure_initialised() {
  std::call_once(init_once, [] {
    if (!globalParams) globalParams = std::make_unique<GlobalParams>();
    globalParams->setErrQuiet(true);
    setErrorCallback(silent_errors);
    // The first graphics state sets poppler's shared colour profiles, which
    // are never set again; made here, before any document, no two drawing
    // threads race to make them.
    const PDFRectangle box(0, 0, 1, 1);
    const GfxState warm(72.0, 72.0, &box, 0, true);
  });
}

unsigned long get_last_error() { return last_error; }

bool stop_requested(void* document) { return static_cast<const fpdf_document_t__*>(document)->stopped(); }

bool annotation_kept(Annot* annot, Annotations use) {
  if (annot == nullptr || use == Annotations::None) return false;
  const unsigned flags = annot->getFlags();
  if (flags & Annot::flagHidden) return false;
  return use == Annotations::Print ? (flags & Annot::flagPrint) != 0 : (flags & Annot::flagNoView) == 0;
}

DisplayToUser display_to_user(::Page& page) {
  DisplayToUser to_user;
  double ctm[6];
  page.getDefaultCTM(ctm, 72.0, 72.0, 0, false, true);
  const double det = ctm[0] * ctm[3] - ctm[1] * ctm[2];
  if (det != 0 && std::isfinite(det)) {
    double* m = to_user.m;
    m[0] = ctm[3] / det;
    m[1] = -ctm[1] / det;
    m[2] = -ctm[2] / det;
    m[3] = ctm[0] / det;
    m[4] = (ctm[2] * ctm[5] - ctm[3] * ctm[4]) / det;
    m[5] = (ctm[1] * ctm[4] - ctm[0] * ctm[5]) / det;
  }
  return to_user;
}

// The page's own or inherited CropBox as written, its corners put in order.
std::optional<PDFRectangle> written_crop_box(::Page& page) {
  Object holder = page.getDoc()->getXRef()->fetch(page.getRef());
  Dict* dict = holder.isDict() ? holder.getDict() : nullptr;
  for (int depth = 0; dict != nullptr && depth < 64; ++depth) {
    const Object box = dict->lookup("CropBox");
    if (box.isArray() && box.arrayGetLength() == 4) {
      double v[4];
      for (int i = 0; i < 4; ++i) {
        const Object number = box.arrayGet(i);
        if (!number.isNum()) return std::nullopt;
        v[i] = number.getNum();
      }
      return PDFRectangle(std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]), std::max(v[1], v[3]));
    }
    Object parent = dict->lookup("Parent");
    holder = std::move(parent);
    dict = holder.isDict() ? holder.getDict() : nullptr;
  }
  return std::nullopt;
}

// poppler widens a crop box wider or taller than the media box to the media
// box's whole width or height before it clips it; PDFium, as the format
// says, shows where the two boxes meet. The page is set to show that.
void meet_crop_with_media(::Page& page) {
  const std::optional<PDFRectangle> crop = written_crop_box(page);
  if (!crop) return;
  const PDFRectangle* media = page.getMediaBox();
  const PDFRectangle meet(std::max(media->x1, crop->x1), std::max(media->y1, crop->y1),
                          std::min(media->x2, crop->x2), std::min(media->y2, crop->y2));
  if (!(meet.x1 < meet.x2) || !(meet.y1 < meet.y2)) return;
  *const_cast<PDFRectangle*>(page.getCropBox()) = meet;
}

std::unique_ptr<PDFDoc> open_document(const char* data, std::size_t size, const std::optional<std::string>& password,
                                      std::atomic<bool>& reconstructed) {
  // The stream reads the caller's bytes in place.
  auto* stream = new MemStream(data, 0, static_cast<Goffset>(size), Object(objNull));
  std::optional<GooString> secret;
  if (password) secret.emplace(password->c_str());
  return std::make_unique<PDFDoc>(stream, secret, secret, nullptr, [&reconstructed] { reconstructed = true; });
}

// Whether an encrypted document uses the standard password security; any
// other handler cannot be opened at all, whatever the password.
bool standard_security(PDFDoc& doc) {
  XRef* xref = doc.getXRef();
  if (xref == nullptr) return true;
  Object* trailer = xref->getTrailerDict();
  if (trailer == nullptr || !trailer->isDict()) return true;
  const Object encrypt = trailer->dictLookup("Encrypt");
  if (!encrypt.isDict()) return true;
  const Object filter = encrypt.dictLookup("Filter");
  return !filter.isName() || filter.isName("Standard");
}

}  // namespace quorvanta::pdfium

fpdf_document_t__::~fpdf_document_t__() {
  // The page texts made ahead and the output devices refer to the document:
  // they go first.
  text_ahead.reset();
  splash.reset();
  splash_transparent.reset();
  doc.reset();
}

namespace qp = quorvanta::pdfium;

qp::Annotations fpdf_page_t__::annotations() const {
  const auto found = document->flattened.find(number);
  return found == document->flattened.end() ? qp::Annotations::None : found->second;
}

extern "C" {

void FPDF_InitLibraryWithConfig(const FPDF_LIBRARY_CONFIG*) {
  try {
    qp::ensure_initialised();
  } catch (...) {
  }
}

void FPDF_InitLibrary(void) { FPDF_InitLibraryWithConfig(nullptr); }

// poppler's global parameters live for the whole process; documents still
// open keep working, so there is nothing to tear down here.
void FPDF_DestroyLibrary(void) {}

unsigned long FPDF_GetLastError(void) { return qp::get_last_error(); }

// Every document owns its poppler document, drawing device and fonts; what
// the process shares (poppler's global parameters and font caches, the spare
// bitmap, the colour profiles made at set-up) is locked or never changes
// after set-up, and the last error is kept per thread.
int QVPDF_ThreadSafeDocuments(void) { return 1; }

void QVPDF_SetStopCheck(FPDF_DOCUMENT document, QVPDF_STOP_CHECK stop, void* data) {
  if (document == nullptr) return;
  document->stop = stop;
  document->stop_data = data;
}

FPDF_DOCUMENT FPDF_LoadMemDocument64(const void* data_buf, size_t size, FPDF_BYTESTRING password) {
  try {
    qp::ensure_initialised();
    if (data_buf == nullptr || size == 0) {
      qp::set_last_error(FPDF_ERR_FORMAT);
      return nullptr;
    }
    if (size > static_cast<std::uint64_t>(std::numeric_limits<Goffset>::max())) {
      qp::set_last_error(FPDF_ERR_FILE);
      return nullptr;
    }
    // The caller keeps the bytes alive until the document is closed.
    auto document = std::make_unique<fpdf_document_t__>();
    document->data = static_cast<const char*>(data_buf);
    document->size = size;
    if (password != nullptr) document->password.emplace(password);
    document->doc = qp::open_document(document->data, size, document->password, document->reconstructed);
    if (!document->doc->isOk()) {
      switch (document->doc->getErrorCode()) {
        case errEncrypted:
          qp::set_last_error(qp::standard_security(*document->doc) ? FPDF_ERR_PASSWORD : FPDF_ERR_SECURITY);
          break;
        case errOpenFile:
        case errFileIO:
          qp::set_last_error(FPDF_ERR_FILE);
          break;
        default:
          qp::set_last_error(FPDF_ERR_FORMAT);
          break;
      }
      return nullptr;
    }
    qp::set_last_error(FPDF_ERR_SUCCESS);
    return document.release();
  } catch (...) {
    qp::set_last_error(FPDF_ERR_UNKNOWN);
    return nullptr;
  }
}

int FPDF_GetPageCount(FPDF_DOCUMENT document) {
  if (document == nullptr) return 0;
  try {
    return document->doc->getNumPages();
  } catch (...) {
    return 0;
  }
}

void FPDF_CloseDocument(FPDF_DOCUMENT document) {
  try {
    delete document;
  } catch (...) {
  }
}

int FPDF_GetFormType(FPDF_DOCUMENT document) {
  if (document == nullptr) return -1;
  try {
    Catalog* catalog = document->doc->getCatalog();
    if (catalog == nullptr) return FORMTYPE_NONE;
    switch (catalog->getFormType()) {
      case Catalog::AcroForm:
        return FORMTYPE_ACRO_FORM;
      case Catalog::XfaForm:
        return FORMTYPE_XFA_FULL;
      default:
        return FORMTYPE_NONE;
    }
  } catch (...) {
    return FORMTYPE_NONE;
  }
}

// Form fields are never drawn or edited through this library: the handle only
// marks the document as prepared.
FPDF_FORMHANDLE FPDFDOC_InitFormFillEnvironment(FPDF_DOCUMENT document, FPDF_FORMFILLINFO*) {
  if (document == nullptr) return nullptr;
  try {
    auto* handle = new fpdf_form_handle_t__;
    handle->document = document;
    return handle;
  } catch (...) {
    return nullptr;
  }
}

void FPDFDOC_ExitFormFillEnvironment(FPDF_FORMHANDLE handle) { delete handle; }

FPDF_PAGE FPDF_LoadPage(FPDF_DOCUMENT document, int page_index) {
  if (document == nullptr || page_index < 0) return nullptr;
  try {
    if (page_index >= document->doc->getNumPages()) return nullptr;
    const int number = page_index + 1;
    ::Page* poppler_page = document->doc->getPage(number);
    if (poppler_page == nullptr) return nullptr;
    auto page = std::make_unique<fpdf_page_t__>();
    page->document = document;
    page->page = poppler_page;
    page->number = number;
    qp::meet_crop_with_media(*poppler_page);
    double width = poppler_page->getCropWidth();
    double height = poppler_page->getCropHeight();
    const int rotate = poppler_page->getRotate();
    if (rotate == 90 || rotate == 270) std::swap(width, height);
    page->width = width;
    page->height = height;
    // The default matrix maps the page's own space to the displayed page at
    // 72 dpi with a top-left origin; its inverse takes measurements back.
    page->to_user = qp::display_to_user(*poppler_page);
    return page.release();
  } catch (...) {
    return nullptr;
  }
}

void FPDF_ClosePage(FPDF_PAGE page) { delete page; }

// The page's objects stay as they are: what changes is which annotations its
// text and drawing take in, recorded for the page number so that the page
// loaded again keeps it.
int FPDFPage_Flatten(FPDF_PAGE page, int flag) {
  if (page == nullptr || (flag != FLAT_NORMALDISPLAY && flag != FLAT_PRINT)) return FLATTEN_FAIL;
  try {
    const auto use = static_cast<qp::Annotations>(flag);
    Annots* annots = page->page->getAnnots();
    if (annots == nullptr) return FLATTEN_NOTHINGTODO;
    const auto& all = annots->getAnnots();
    if (std::none_of(all.begin(), all.end(), [use](Annot* annot) { return qp::annotation_kept(annot, use); })) {
      return FLATTEN_NOTHINGTODO;
    }
    page->document->flattened[page->number] = use;
    page->document->last_flattening = flag;
    return FLATTEN_SUCCESS;
  } catch (...) {
    return FLATTEN_FAIL;
  }
}

float FPDF_GetPageWidthF(FPDF_PAGE page) { return page == nullptr ? 0.0f : static_cast<float>(page->width); }

float FPDF_GetPageHeightF(FPDF_PAGE page) { return page == nullptr ? 0.0f : static_cast<float>(page->height); }

}  // extern "C"
