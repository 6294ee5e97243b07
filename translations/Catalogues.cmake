# The programs' catalogues and how lupdate finds their texts: Tr(context, text) is read as Qt's
# translate and VESK_TRANSLATE_NOOP as QT_TRANSLATE_NOOP. Included where the catalogues are built
# and where a test checks that they hold every text.
find_package(Qt6 REQUIRED COMPONENTS LinguistTools)

# The designed texts are the Japanese ones, so Japanese needs no catalogue.
set(VESK_CATALOGUES ${CMAKE_CURRENT_LIST_DIR}/veskconv_en.ts)
set(VESK_LUPDATE_OPTIONS
  -tr-function-alias translate+=Tr,QT_TRANSLATE_NOOP+=VESK_TRANSLATE_NOOP
  -locations none
)
# The folders whose texts the programs show; plug-ins, tests and tools have none.
set(VESK_TRANSLATED_FOLDERS app cli conversion dib graphics icon jpeg metafile platform png registry spi)
list(TRANSFORM VESK_TRANSLATED_FOLDERS PREPEND ${PROJECT_SOURCE_DIR}/ OUTPUT_VARIABLE VESK_TRANSLATED_PATHS)
