# Embedded page files: a host tool compresses a folder with Brotli into a generated C++ source at build time.
# brivel_embed_assets(<library> <folder> <function>) makes a static library whose one function
# `const platform::AssetStore& <function>()` returns the folder's files by URL path.
add_executable(brivel_embed_assets ${CMAKE_CURRENT_LIST_DIR}/tools/embed_assets.cpp)
target_link_libraries(brivel_embed_assets PRIVATE PkgConfig::BROTLI)

function(brivel_embed_assets library folder function)
  file(GLOB_RECURSE inputs CONFIGURE_DEPENDS ${folder}/*)
  set(output ${PROJECT_BINARY_DIR}/generated/assets/${library}.cpp)
  add_custom_command(OUTPUT ${output}
    COMMAND brivel_embed_assets ${folder} ${output} ${function}
    DEPENDS brivel_embed_assets ${inputs}
    COMMENT "Embedding ${folder}"
    VERBATIM)
  add_library(${library} STATIC ${output})
  target_link_libraries(${library} PUBLIC brivel_platform)
endfunction()

# The page: web/dist once the page is built, else a small page that says so. The glob makes a later page
# build re-run the configuration, which then picks web/dist.
file(GLOB_RECURSE _brivel_page_watch CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/web/dist/*)
if(EXISTS ${PROJECT_SOURCE_DIR}/web/dist/index.html)
  set(BRIVEL_PAGE_DIR ${PROJECT_SOURCE_DIR}/web/dist CACHE INTERNAL "Folder of the embedded page")
else()
  set(BRIVEL_PAGE_DIR ${PROJECT_SOURCE_DIR}/src/platform/not_built CACHE INTERNAL "Folder of the embedded page")
endif()
