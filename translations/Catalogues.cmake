# The programs' catalogues and how lupdate finds their texts: Tr(context, text) is read as Qt's
# translate and VESK_TRANSLATE_NOOP as QT_TRANSLATE_NOOP. Included where the catalogues are built
# and where a test checks that they hold every text.
find_package(Qt6 REQUIRED COMPONENTS LinguistTools)

# The designed texts are Japanese and the texts added since are English: each catalogue translates
# the texts written in the other language and leaves its own language's texts unfinished.
set(VESK_ENGLISH_CATALOGUE ${CMAKE_CURRENT_LIST_DIR}/veskconv_en.ts)
set(VESK_JAPANESE_CATALOGUE ${CMAKE_CURRENT_LIST_DIR}/veskconv_ja.ts)
set(VESK_CATALOGUES ${VESK_ENGLISH_CATALOGUE} ${VESK_JAPANESE_CATALOGUE})
set(VESK_LUPDATE_OPTIONS
  -tr-function-alias translate+=Tr,QT_TRANSLATE_NOOP+=VESK_TRANSLATE_NOOP
  -locations none
)
# The folders whose texts the programs show; plug-ins, tests and tools have none.
set(VESK_TRANSLATED_FOLDERS app cli conversion dib graphics icon jpeg metafile platform png registry spi)
list(TRANSFORM VESK_TRANSLATED_FOLDERS PREPEND ${PROJECT_SOURCE_DIR}/ OUTPUT_VARIABLE VESK_TRANSLATED_PATHS)
