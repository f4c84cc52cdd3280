// The C interface of libpdfium.so: the PDFium entry points the PDF engine
// resolves at run time, with PDFium's names, argument lists and constants, so
// that a real PDFium dropped in place of this library keeps working.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define FPDF_EXPORT __attribute__((visibility("default")))

typedef struct fpdf_document_t__* FPDF_DOCUMENT;
typedef struct fpdf_page_t__* FPDF_PAGE;
typedef struct fpdf_textpage_t__* FPDF_TEXTPAGE;
typedef struct fpdf_bitmap_t__* FPDF_BITMAP;
typedef struct fpdf_form_handle_t__* FPDF_FORMHANDLE;

typedef int FPDF_BOOL;
typedef unsigned long FPDF_DWORD;
typedef const char* FPDF_BYTESTRING;
typedef unsigned short FPDF_WCHAR;

typedef struct {
  float a, b, c, d, e, f;
} FS_MATRIX;

typedef struct {
  float left, top, right, bottom;
} FS_RECTF;

// Library set-up. Only the version is read; the other members are accepted
// for layout compatibility and ignored.
typedef struct {
  int version;
  const char** user_font_paths;
  void* isolate;
  unsigned int v8_embedder_slot;
  void* platform;
  int renderer_type;
} FPDF_LIBRARY_CONFIG;

// The form-fill callbacks a caller hands over. The environment made from it is
// inert here, so its contents are never read.
typedef struct _FPDF_FORMFILLINFO FPDF_FORMFILLINFO;

// FPDF_GetLastError values.
#define FPDF_ERR_SUCCESS 0
#define FPDF_ERR_UNKNOWN 1
#define FPDF_ERR_FILE 2
#define FPDF_ERR_FORMAT 3
#define FPDF_ERR_PASSWORD 4
#define FPDF_ERR_SECURITY 5
#define FPDF_ERR_PAGE 6

// FPDF_GetFormType values.
#define FORMTYPE_NONE 0
#define FORMTYPE_ACRO_FORM 1
#define FORMTYPE_XFA_FULL 2

// Bitmap formats.
#define FPDFBitmap_Unknown 0
#define FPDFBitmap_Gray 1
#define FPDFBitmap_BGR 2
#define FPDFBitmap_BGRx 3
#define FPDFBitmap_BGRA 4

// Render flags.
#define FPDF_ANNOT 0x01
#define FPDF_REVERSE_BYTE_ORDER 0x10

// FPDFPage_Flatten flags and results.
#define FLAT_NORMALDISPLAY 0
#define FLAT_PRINT 1
#define FLATTEN_FAIL 0
#define FLATTEN_SUCCESS 1
#define FLATTEN_NOTHINGTODO 2

FPDF_EXPORT void FPDF_InitLibraryWithConfig(const FPDF_LIBRARY_CONFIG* config);
FPDF_EXPORT void FPDF_InitLibrary(void);
FPDF_EXPORT void FPDF_DestroyLibrary(void);

FPDF_EXPORT FPDF_DOCUMENT FPDF_LoadMemDocument64(const void* data_buf, size_t size, FPDF_BYTESTRING password);
FPDF_EXPORT unsigned long FPDF_GetLastError(void);
FPDF_EXPORT int FPDF_GetPageCount(FPDF_DOCUMENT document);
FPDF_EXPORT void FPDF_CloseDocument(FPDF_DOCUMENT document);

FPDF_EXPORT int FPDF_GetFormType(FPDF_DOCUMENT document);
FPDF_EXPORT FPDF_FORMHANDLE FPDFDOC_InitFormFillEnvironment(FPDF_DOCUMENT document, FPDF_FORMFILLINFO* form_info);
FPDF_EXPORT void FPDFDOC_ExitFormFillEnvironment(FPDF_FORMHANDLE handle);

FPDF_EXPORT FPDF_PAGE FPDF_LoadPage(FPDF_DOCUMENT document, int page_index);
FPDF_EXPORT void FPDF_ClosePage(FPDF_PAGE page);
FPDF_EXPORT float FPDF_GetPageWidthF(FPDF_PAGE page);
FPDF_EXPORT float FPDF_GetPageHeightF(FPDF_PAGE page);

// Makes the page's annotations and form fields, as their appearance streams
// draw them, part of the page: its text and its rendering include them from
// then on, for this page object and for the page loaded again. Hidden
// annotations stay out, and so do those the flag's use does not show (not
// shown on screen for FLAT_NORMALDISPLAY, not printed for FLAT_PRINT).
FPDF_EXPORT int FPDFPage_Flatten(FPDF_PAGE page, int flag);

FPDF_EXPORT FPDF_BITMAP FPDFBitmap_CreateEx(int width, int height, int format, void* first_scan, int stride);
FPDF_EXPORT FPDF_BOOL FPDFBitmap_FillRect(FPDF_BITMAP bitmap, int left, int top, int width, int height,
                                          FPDF_DWORD color);
FPDF_EXPORT int FPDFBitmap_GetWidth(FPDF_BITMAP bitmap);
FPDF_EXPORT int FPDFBitmap_GetHeight(FPDF_BITMAP bitmap);
FPDF_EXPORT int FPDFBitmap_GetFormat(FPDF_BITMAP bitmap);
FPDF_EXPORT int FPDFBitmap_GetStride(FPDF_BITMAP bitmap);
FPDF_EXPORT void* FPDFBitmap_GetBuffer(FPDF_BITMAP bitmap);
FPDF_EXPORT void FPDFBitmap_Destroy(FPDF_BITMAP bitmap);

FPDF_EXPORT void FPDF_RenderPageBitmapWithMatrix(FPDF_BITMAP bitmap, FPDF_PAGE page, const FS_MATRIX* matrix,
                                                 const FS_RECTF* clipping, int flags);

FPDF_EXPORT FPDF_TEXTPAGE FPDFText_LoadPage(FPDF_PAGE page);
FPDF_EXPORT void FPDFText_ClosePage(FPDF_TEXTPAGE text_page);
FPDF_EXPORT int FPDFText_CountChars(FPDF_TEXTPAGE text_page);
FPDF_EXPORT unsigned int FPDFText_GetUnicode(FPDF_TEXTPAGE text_page, int index);
FPDF_EXPORT FPDF_BOOL FPDFText_GetCharOrigin(FPDF_TEXTPAGE text_page, int index, double* x, double* y);
FPDF_EXPORT FPDF_BOOL FPDFText_GetCharBox(FPDF_TEXTPAGE text_page, int index, double* left, double* right,
                                          double* bottom, double* top);
FPDF_EXPORT double FPDFText_GetFontSize(FPDF_TEXTPAGE text_page, int index);
FPDF_EXPORT FPDF_BOOL FPDFText_GetMatrix(FPDF_TEXTPAGE text_page, int index, FS_MATRIX* matrix);
FPDF_EXPORT int FPDFText_GetBoundedText(FPDF_TEXTPAGE text_page, double left, double top, double right,
                                        double bottom, unsigned short* buffer, int buflen);

// Ours, beyond the PDFium interface: nonzero when distinct documents may be
// opened, drawn and closed on different threads at the same time (each
// document with its pages and bitmaps used by one thread at a time). PDFium
// itself makes no such promise and lacks the entry point, so its callers
// keep every call under one lock.
FPDF_EXPORT int QVPDF_ThreadSafeDocuments(void);

// Ours too: `stop` is asked, from any thread that reads or draws the document
// (pages made ahead included), every few drawing operations; once it answers
// nonzero the work on the page ends early: FPDFText_LoadPage gives no text
// page and a rendering stops where it is. Set once, before the document's
// first page is read or drawn; `data` must outlive the document.
typedef int (*QVPDF_STOP_CHECK)(void* data);
FPDF_EXPORT void QVPDF_SetStopCheck(FPDF_DOCUMENT document, QVPDF_STOP_CHECK stop, void* data);

#ifdef __cplusplus
}
#endif
