# qx_layer(NAME DEPS...): a static library of every .cpp in the calling
# folder (an interface library while the folder has none yet).
#
# A layer's headers are included as "<folder>/<Header>.h". They are reached
# through an include root of the layer's own under the build tree, which
# holds one link, <folder> → src/<folder>; none of the layers sees src/ as a
# whole. A target thus finds its own headers and, through the targets it
# links, theirs, and nothing else: an include across an edge the layer does
# not declare is a missing file, so the build refuses it.
function(qx_layer name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    set(scope PUBLIC)
  else()
    add_library(${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  qx_layer_include_root(${name} ${scope})
  target_link_libraries(${name} ${scope} ${ARGN})
endfunction()

# The include root of the calling folder's layer, given to TARGET in SCOPE.
function(qx_layer_include_root target scope)
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(root ${PROJECT_BINARY_DIR}/layers/${folder})
  file(MAKE_DIRECTORY ${root})
  # Made again at every configure, so the link always names this source tree.
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${folder} SYMBOLIC)
  target_include_directories(${target} ${scope} ${root})
endfunction()
