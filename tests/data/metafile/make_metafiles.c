/* Writes the metafile fixtures with libuemf, a writer independent of ours. Run in this folder:
 *   cc make_metafiles.c -luemf -o /tmp/make_metafiles && /tmp/make_metafiles
 * (Debian package libuemf-dev.) */
#include <uemf.h>
#include <uwmf.h>

static void write_wmf(const char *name, U_PAIRF *placeableInches, unsigned unitsPerInch)
{
    WMFTRACK *wt;
    WMFHANDLES *wht;
    uint32_t brush;
    U_WLOGBRUSH red = {U_BS_SOLID, colorref_set(255, 0, 0), 0};

    wmf_start(name, 1024, 1024, &wt);
    wmf_htable_create(16, 16, &wht);
    wmf_header_append((U_METARECORD *)U_WMRHEADER_set(placeableInches, unitsPerInch), wt, 1);
    wmf_append((U_METARECORD *)U_WMRSETWINDOWORG_set((U_POINT16){0, 0}), wt, 1);
    /* Plain metafiles take their size from the last window extent. */
    wmf_append((U_METARECORD *)U_WMRSETWINDOWEXT_set((U_POINT16){200, 100}), wt, 1);
    wmf_append((U_METARECORD *)wcreatebrushindirect_set(&brush, wht, red), wt, 1);
    wmf_append((U_METARECORD *)wselectobject_set(brush, wht), wt, 1);
    wmf_append((U_METARECORD *)U_WMRRECTANGLE_set((U_RECT16){10, 10, 190, 90}), wt, 1);
    wmf_append((U_METARECORD *)U_WMRSETWINDOWEXT_set((U_POINT16){320, 240}), wt, 1);
    wmf_append((U_METARECORD *)U_WMREOF_set(), wt, 1);
    wmf_finish(wt);
    wmf_free(&wt);
    wmf_htable_free(&wht);
}

static void write_emf(const char *name, U_RECTL bounds, U_RECTL frame)
{
    EMFTRACK *et;
    EMFHANDLES *eht;
    uint32_t brush;

    emf_start(name, 1024, 1024, &et);
    htable_create(16, 16, &eht);
    emf_append((U_ENHMETARECORD *)U_EMRHEADER_set(bounds, frame, NULL, 0, NULL,
                                                  sizel_set(1920, 1080), sizel_set(508, 286), 0),
               et, 1);
    emf_append((U_ENHMETARECORD *)U_EMRSETMAPMODE_set(U_MM_TEXT), et, 1);
    emf_append((U_ENHMETARECORD *)createbrushindirect_set(
                   &brush, eht, logbrush_set(U_BS_SOLID, colorref_set(0, 0, 255), 0)),
               et, 1);
    emf_append((U_ENHMETARECORD *)selectobject_set(brush, eht), et, 1);
    emf_append((U_ENHMETARECORD *)U_EMRRECTANGLE_set(rectl_set(point32_set(4, 4),
                                                               point32_set(60, 28))),
               et, 1);
    emf_append((U_ENHMETARECORD *)U_EMRELLIPSE_set(rectl_set(point32_set(8, 8),
                                                             point32_set(56, 24))),
               et, 1);
    emf_append((U_ENHMETARECORD *)U_EMREOF_set(0, NULL, et), et, 1);
    emf_finish(et, eht);
    emf_free(&et);
    htable_free(&eht);
}

int main(void)
{
    /* 0.3 x 0.7 inch at 1000 units per inch: 28.8 x 67.2 pixels at 96 dpi. */
    U_PAIRF inches = {0.3f, 0.7f};
    write_wmf("placeable.wmf", &inches, 1000);
    write_wmf("plain.wmf", NULL, 0);
    /* A frame of 5291 x 2645 hundredths of a millimetre: 199.97 x 99.97 pixels at 96 dpi. */
    write_emf("frame.emf", rectl_set(point32_set(0, 0), point32_set(199, 99)),
              rectl_set(point32_set(0, 0), point32_set(5291, 2645)));
    /* No frame: the bounds give the size, 64 x 32 pixels including both edges. */
    write_emf("bounds.emf", rectl_set(point32_set(0, 0), point32_set(63, 31)),
              rectl_set(point32_set(0, 0), point32_set(0, 0)));
    return 0;
}
