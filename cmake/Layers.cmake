# The build follows the layers of the code. Each layer is one static library whose include root
# holds only its own folders (a tree of links in the build folder), and whose system libraries are
# linked PRIVATE. A source file therefore sees its own layer and the layers it depends on, nothing
# else: a shell source that includes a plugin header, or a plugin that includes a GTK header, does
# not compile.

set(QRL_INCLUDE_ROOT ${PROJECT_BINARY_DIR}/include)

# Makes <root>/<dir> a link to the source folder <dir>, so "<dir>/File.h" resolves through <root>.
function(qrl_link_include_folder root dir)
  set(link ${root}/${dir})
  get_filename_component(parent ${link} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(IS_SYMLINK ${link})
    file(READ_SYMLINK ${link} current)
    if(current STREQUAL "${PROJECT_SOURCE_DIR}/${dir}")
      return()
    endif()
    file(REMOVE ${link})
  endif()
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${dir} ${link} SYMBOLIC)
endfunction()

# qrl_layer(<target> DIRS <folder>... [EXCLUDE <regex>] [DEPENDS <layer>...]
#           [PUBLIC_LIBS <lib>...] [PRIVATE_LIBS <lib>...])
# The sources are the .cpp files directly in each folder (not in subfolders: a subfolder is its own
# target, such as the web-process extension under Platform/Gtk).
function(qrl_layer target)
  cmake_parse_arguments(L "" "EXCLUDE" "DIRS;DEPENDS;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  set(root ${QRL_INCLUDE_ROOT}/${target})
  set(sources)
  foreach(dir ${L_DIRS})
    file(GLOB found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND sources ${found})
    qrl_link_include_folder(${root} ${dir})
  endforeach()
  if(L_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${L_EXCLUDE}")
  endif()
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${root})
    target_compile_options(${target} PRIVATE ${QRL_WARNINGS})
    target_link_libraries(${target} PUBLIC ${L_DEPENDS} ${L_PUBLIC_LIBS} PRIVATE ${L_PRIVATE_LIBS})
  else()
    # A layer of headers only.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${root})
    target_link_libraries(${target} INTERFACE ${L_DEPENDS} ${L_PUBLIC_LIBS})
  endif()
endfunction()

# qrl_plugin([DEPENDS <layer>...] [PRIVATE_LIBS <lib>...]) in Plugins/<name>/CMakeLists.txt: the
# plugin's own target, quorvel_plugin_<name>, on top of the shell. A plugin never sees another
# plugin: it reaches one through the command delegate and an interface the shell declares.
function(qrl_plugin)
  cmake_parse_arguments(P "" "" "DEPENDS;PRIVATE_LIBS" ${ARGN})
  get_filename_component(name ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  string(REGEX REPLACE "^quorvel-plugin-" "" id ${name})
  string(REPLACE "-" "_" id ${id})
  set(target quorvel_plugin_${id})
  qrl_layer(${target} DIRS Plugins/${name} DEPENDS quorvel_shell ${P_DEPENDS}
            PRIVATE_LIBS ${P_PRIVATE_LIBS})
  set_property(GLOBAL APPEND PROPERTY QRL_PLUGIN_TARGETS ${target})
endfunction()
