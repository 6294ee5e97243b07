/* Writes the drawing fixtures with libuemf: the same picture as an enhanced and as a Windows
 * metafile, 100 x 100 logical units. Run in this folder:
 *   cc make_drawings.c -luemf -o /tmp/make_drawings && /tmp/make_drawings
 * Top left: a red square. Top right: a blue ellipse clipped to that quarter (inside a saved
 * state, so the clip ends with it). Bottom left: a green triangle over the left and bottom edges.
 * Bottom right: a 2 x 2 bitmap (top: yellow, cyan; bottom: magenta, black) stretched over it. */
#include <stdlib.h>
#include <uemf.h>
#include <uwmf.h>
#include <uemf_utf.h>

/* 24-bit rows bottom-up, each padded to 4 bytes: magenta, black; then yellow, cyan. */
static char pixels[16] = {(char)255, 0, (char)255, 0, 0, 0, 0, 0,
                          0, (char)255, (char)255, (char)255, (char)255, 0, 0, 0};

/* A 24-bit bitmap needs no colour table, hence the NULL. The image size 16 is two rows of 2 x 3 =
   6 bytes, each padded to 8, and must stay in step with the pixels array. The positive height of 2
   marks the rows as stored bottom-up. The caller frees the returned block. */
static PU_BITMAPINFO two_by_two(void)
{
    return bitmapinfo_set(bitmapinfoheader_set(2, 2, 1, 24, U_BI_RGB, 16, 0, 0, 0, 0), NULL);
}

/* Each constructor builds one record on the heap, and emf_append copies it into the track; its
   last argument, 1, makes it free the record as well. Records play back in the order they are
   appended, so state such as clip, pen and brush must come before the shapes it applies to. */
static void write_emf(void)
{
    EMFTRACK *et;
    EMFHANDLES *eht;
    uint32_t red, blue, green;
    /* The right angle is at (0, 50), and the slanted side runs from (50, 50) to (0, 100). */
    U_POINT16 triangle[3] = {{0, 50}, {50, 50}, {0, 100}};
    PU_BITMAPINFO bmi = two_by_two();

    emf_start("drawing.emf", 4096, 4096, &et);
    htable_create(16, 16, &eht);
    /* 4 pixels per millimetre: the 2500 hundredths of a millimetre frame is 100 device pixels. */
    emf_append((U_ENHMETARECORD *)U_EMRHEADER_set(rectl_set(point32_set(0, 0), point32_set(99, 99)),
                                                  rectl_set(point32_set(0, 0), point32_set(2500, 2500)),
                                                  NULL, 0, NULL, sizel_set(1000, 1000),
                                                  sizel_set(250, 250), 0),
               et, 1);
    /* Without a null pen the default black pen would outline every shape. It is a stock object, so
       it needs no create record and no slot in the handle table. */
    emf_append((U_ENHMETARECORD *)selectobject_set(U_NULL_PEN, eht), et, 1);
    /* The call stores the new handle in red, so it has to run before the select that reads it. */
    emf_append((U_ENHMETARECORD *)createbrushindirect_set(&red, eht, logbrush_set(U_BS_SOLID, colorref_set(255, 0, 0), 0)), et, 1);
    emf_append((U_ENHMETARECORD *)selectobject_set(red, eht), et, 1);
    emf_append((U_ENHMETARECORD *)U_EMRRECTANGLE_set(rectl_set(point32_set(0, 0), point32_set(50, 50))), et, 1);
    /* The clip and the blue brush both belong to the state saved here. */
    emf_append((U_ENHMETARECORD *)U_EMRSAVEDC_set(), et, 1);
    emf_append((U_ENHMETARECORD *)U_EMRINTERSECTCLIPRECT_set(rectl_set(point32_set(50, 0), point32_set(100, 50))), et, 1);
    emf_append((U_ENHMETARECORD *)createbrushindirect_set(&blue, eht, logbrush_set(U_BS_SOLID, colorref_set(0, 0, 255), 0)), et, 1);
    emf_append((U_ENHMETARECORD *)selectobject_set(blue, eht), et, 1);
    /* The ellipse is a circle of radius 50 about (75, 25). The quarter's corners lie about 35 from
       that centre, so the clipped result fills the whole quarter with blue; with no clip it would
       spill 25 units over the red square. */
    emf_append((U_ENHMETARECORD *)U_EMRELLIPSE_set(rectl_set(point32_set(25, -25), point32_set(125, 75))), et, 1);
    /* -1 restores the most recently saved state. That also brings back the red brush, so green has
       to be selected after this record. */
    emf_append((U_ENHMETARECORD *)U_EMRRESTOREDC_set(-1), et, 1);
    emf_append((U_ENHMETARECORD *)createbrushindirect_set(&green, eht, logbrush_set(U_BS_SOLID, colorref_set(0, 255, 0), 0)), et, 1);
    emf_append((U_ENHMETARECORD *)selectobject_set(green, eht), et, 1);
    emf_append((U_ENHMETARECORD *)U_EMRPOLYGON16_set(rectl_set(point32_set(0, 50), point32_set(50, 100)), 3, triangle), et, 1);
    /* Each source pixel becomes a 25 x 25 block: yellow, for example, covers 50 to 75 in both
       directions. */
    emf_append((U_ENHMETARECORD *)U_EMRSTRETCHDIBITS_set(rectl_set(point32_set(50, 50), point32_set(99, 99)),
                                                         point32_set(50, 50), point32_set(50, 50),
                                                         point32_set(0, 0), point32_set(2, 2),
                                                         U_DIB_RGB_COLORS, U_SRCCOPY, bmi, 16, pixels),
               et, 1);
    /* The end record must be the last one. emf_finish then completes the header's totals,
       including the handle count it takes from the table, so the table is freed only afterwards. */
    emf_append((U_ENHMETARECORD *)U_EMREOF_set(0, NULL, et), et, 1);
    emf_finish(et, eht);
    emf_free(&et);
    htable_free(&eht);
    free(bmi);
}

/* The shapes and their order match the enhanced version, so both files should draw alike.
   Coordinates are 16-bit here, and the handles come from a separate table type. */
static void write_wmf(void)
{
    WMFTRACK *wt;
    WMFHANDLES *wht;
    uint32_t pen, red, blue, green;
    U_POINT16 triangle[3] = {{0, 50}, {50, 50}, {0, 100}};
    /* 100/96 inch at the header's 96 units per inch gives a box of 100 units, equal to the window
       extent set below. */
    U_PAIRF inches = {100 / 96.0f, 100 / 96.0f};
    PU_BITMAPINFO bmi = two_by_two();

    wmf_start("drawing.wmf", 4096, 4096, &wt);
    wmf_htable_create(16, 16, &wht);
    wmf_header_append((U_METARECORD *)U_WMRHEADER_set(&inches, 96), wt, 1);
    wmf_append((U_METARECORD *)U_WMRSETWINDOWORG_set((U_POINT16){0, 0}), wt, 1);
    wmf_append((U_METARECORD *)U_WMRSETWINDOWEXT_set((U_POINT16){100, 100}), wt, 1);
    /* Windows metafiles have no stock objects to select, so the null pen is created like any other
       object. */
    wmf_append((U_METARECORD *)wcreatepenindirect_set(&pen, wht, U_PEN_set(U_PS_NULL, 0, colorref_set(0, 0, 0))), wt, 1);
    wmf_append((U_METARECORD *)wselectobject_set(pen, wht), wt, 1);
    wmf_append((U_METARECORD *)wcreatebrushindirect_set(&red, wht, (U_WLOGBRUSH){U_BS_SOLID, colorref_set(255, 0, 0), 0}), wt, 1);
    wmf_append((U_METARECORD *)wselectobject_set(red, wht), wt, 1);
    wmf_append((U_METARECORD *)U_WMRRECTANGLE_set((U_RECT16){0, 0, 50, 50}), wt, 1);
    wmf_append((U_METARECORD *)U_WMRSAVEDC_set(), wt, 1);
    wmf_append((U_METARECORD *)U_WMRINTERSECTCLIPRECT_set((U_RECT16){50, 0, 100, 50}), wt, 1);
    wmf_append((U_METARECORD *)wcreatebrushindirect_set(&blue, wht, (U_WLOGBRUSH){U_BS_SOLID, colorref_set(0, 0, 255), 0}), wt, 1);
    wmf_append((U_METARECORD *)wselectobject_set(blue, wht), wt, 1);
    wmf_append((U_METARECORD *)U_WMRELLIPSE_set((U_RECT16){25, -25, 125, 75}), wt, 1);
    /* As in the enhanced file, this ends the clip and returns to the red brush. */
    wmf_append((U_METARECORD *)U_WMRRESTOREDC_set(-1), wt, 1);
    wmf_append((U_METARECORD *)wcreatebrushindirect_set(&green, wht, (U_WLOGBRUSH){U_BS_SOLID, colorref_set(0, 255, 0), 0}), wt, 1);
    wmf_append((U_METARECORD *)wselectobject_set(green, wht), wt, 1);
    wmf_append((U_METARECORD *)U_WMRPOLYGON_set(3, triangle), wt, 1);
    wmf_append((U_METARECORD *)U_WMRSTRETCHDIB_set((U_POINT16){50, 50}, (U_POINT16){50, 50},
                                                   (U_POINT16){0, 0}, (U_POINT16){2, 2},
                                                   U_DIB_RGB_COLORS, U_SRCCOPY, bmi, 16, pixels),
               wt, 1);
    wmf_append((U_METARECORD *)U_WMREOF_set(), wt, 1);
    wmf_finish(wt);
    wmf_free(&wt);
    wmf_htable_free(&wht);
    free(bmi);
}

/* "Hi" in black at 40 units, its top left at (10, 10), on a transparent (EMF) or yellow (WMF)
 * background. */
static void write_text_emf(void)
{
    EMFTRACK *et;
    EMFHANDLES *eht;
    uint32_t font;
    /* The counts 11 and 2 are the lengths of the strings and must change with them. Both results
       are heap blocks, freed at the end. */
    uint16_t *face = U_Utf8ToUtf16le("DejaVu Sans", 11, NULL);
    uint16_t *text = U_Utf8ToUtf16le("Hi", 2, NULL);
    /* A negative height asks for a character height of 40 units rather than a line cell of 40. */
    U_LOGFONT lf = logfont_set(-40, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, face);
    /* The spacing is fixed by the file, not the font: "i" starts at 10 + 28 = 38 and the text ends
       at 50. */
    uint32_t advances[2] = {28, 12};
    char *record;

    emf_start("text.emf", 4096, 4096, &et);
    htable_create(16, 16, &eht);
    emf_append((U_ENHMETARECORD *)U_EMRHEADER_set(rectl_set(point32_set(0, 0), point32_set(99, 99)),
                                                  rectl_set(point32_set(0, 0), point32_set(2500, 2500)),
                                                  NULL, 0, NULL, sizel_set(1000, 1000),
                                                  sizel_set(250, 250), 0),
               et, 1);
    emf_append((U_ENHMETARECORD *)extcreatefontindirectw_set(&font, eht, (char *)&lf, NULL), et, 1);
    emf_append((U_ENHMETARECORD *)selectobject_set(font, eht), et, 1);
    /* The default mode is opaque, which would paint a background box behind the letters. */
    emf_append((U_ENHMETARECORD *)U_EMRSETBKMODE_set(U_TRANSPARENT), et, 1);
    emf_append((U_ENHMETARECORD *)U_EMRSETTEXTALIGN_set(U_TA_TOP), et, 1);
    /* This block is only an input to the text record below, so emf_append does not free it and the
       function does so itself. */
    record = emrtext_set(point32_set(10, 10), 2, 2, text, 0, rectl_set(point32_set(0, 0), point32_set(-1, -1)), advances);
    emf_append((U_ENHMETARECORD *)U_EMREXTTEXTOUTW_set(rectl_set(point32_set(10, 10), point32_set(60, 60)),
                                                       U_GM_COMPATIBLE, 1.0f, 1.0f, (PU_EMRTEXT)record),
               et, 1);
    emf_append((U_ENHMETARECORD *)U_EMREOF_set(0, NULL, et), et, 1);
    emf_finish(et, eht);
    emf_free(&et);
    htable_free(&eht);
    free(record);
    free(face);
    free(text);
}

/* Face name and text are plain 8-bit strings here, and no advances are stored, so the spacing
   comes from the font the reader finds. */
static void write_text_wmf(void)
{
    WMFTRACK *wt;
    WMFHANDLES *wht;
    uint32_t font;
    U_PAIRF inches = {100 / 96.0f, 100 / 96.0f};
    U_FONT *uf = U_FONT_set(-40, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "DejaVu Sans");

    wmf_start("text.wmf", 4096, 4096, &wt);
    wmf_htable_create(16, 16, &wht);
    wmf_header_append((U_METARECORD *)U_WMRHEADER_set(&inches, 96), wt, 1);
    wmf_append((U_METARECORD *)U_WMRSETWINDOWORG_set((U_POINT16){0, 0}), wt, 1);
    wmf_append((U_METARECORD *)U_WMRSETWINDOWEXT_set((U_POINT16){100, 100}), wt, 1);
    wmf_append((U_METARECORD *)wcreatefontindirect_set(&font, wht, uf), wt, 1);
    wmf_append((U_METARECORD *)wselectobject_set(font, wht), wt, 1);
    /* No background mode is set, so the default opaque mode applies and this yellow fills the box
       behind the text. */
    wmf_append((U_METARECORD *)U_WMRSETBKCOLOR_set(colorref_set(255, 255, 0)), wt, 1);
    wmf_append((U_METARECORD *)U_WMRSETTEXTALIGN_set(U_TA_TOP), wt, 1);
    wmf_append((U_METARECORD *)U_WMRTEXTOUT_set((U_POINT16){10, 10}, "Hi"), wt, 1);
    wmf_append((U_METARECORD *)U_WMREOF_set(), wt, 1);
    wmf_finish(wt);
    wmf_free(&wt);
    wmf_htable_free(&wht);
    free(uf);
}

/* The file names are relative, so the fixtures land in the current folder. Each call opens and
   finishes its own file, so their order does not matter. */
int main(void)
{
    write_emf();
    write_wmf();
    write_text_emf();
    write_text_wmf();
    return 0;
}
