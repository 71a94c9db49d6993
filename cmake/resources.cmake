# Files under res/ compiled into the server. res/manifest.txt lists them:
#   <path inside the program><TAB><file below res/><TAB><raw | gbk-crlf>
# gbk-crlf files are kept in UTF-8 with LF in the repository and stored as GBK with CRLF.
add_executable(embed_res ${CMAKE_SOURCE_DIR}/tools/embed_res/embed_res.cpp)
file(GLOB_RECURSE DRAVO_RESOURCE_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/res/*)
set(DRAVO_RESOURCE_CPP ${CMAKE_BINARY_DIR}/generated/resource_data.cpp)
add_custom_command(
  OUTPUT ${DRAVO_RESOURCE_CPP}
  COMMAND embed_res ${CMAKE_SOURCE_DIR}/res/manifest.txt ${CMAKE_SOURCE_DIR}/res ${DRAVO_RESOURCE_CPP}
  DEPENDS embed_res ${DRAVO_RESOURCE_FILES}
  COMMENT "Embedding resource files")
