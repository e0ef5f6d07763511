# The version that --version prints, the Python module's __version__ and the
# Debian package carry, from `git describe` of the source tree:
#   on a tag v1.2.3 (or 1.2.3)     1.2.3
#   N commits past such a tag      1.2.3+N.gCOMMIT
#   no such tag before the commit  FALLBACK+gCOMMIT
# and FALLBACK alone where the tree is no git checkout (a build from an
# archive) or git is missing. Every form is a valid Debian version.
#
# In a build: isofountain_version(SOURCE_DIR FALLBACK OUT_VAR). Alone, it
# prints the version: cmake -DSOURCE_DIR=DIR -DFALLBACK=X.Y.Z -P version.cmake
function(isofountain_version source_dir fallback out_var)
  set(version ${fallback})
  find_package(Git QUIET)
  if(GIT_EXECUTABLE AND EXISTS "${source_dir}/.git")
    execute_process(
      COMMAND ${GIT_EXECUTABLE} describe --tags --match "v[0-9]*" --match "[0-9]*" --abbrev=7 --always
      WORKING_DIRECTORY ${source_dir}
      OUTPUT_VARIABLE described RESULT_VARIABLE failed
      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    set(release "v?([0-9]+\\.[0-9]+\\.[0-9]+)")
    if(failed)
      # Not a checkout git can read: the fallback.
    elseif(described MATCHES "^${release}$")
      set(version ${CMAKE_MATCH_1})
    elseif(described MATCHES "^${release}-([0-9]+)-g([0-9a-f]+)$")
      set(version ${CMAKE_MATCH_1}+${CMAKE_MATCH_2}.g${CMAKE_MATCH_3})
    elseif(described MATCHES "^[0-9a-f]+$")
      set(version ${fallback}+g${described})
    endif()
  endif()
  set(${out_var} ${version} PARENT_SCOPE)
endfunction()

# The git files whose change means another version: HEAD (the worktree's own
# in a linked worktree), its log (every commit and checkout) and the tags.
function(isofountain_version_depends source_dir)
  find_package(Git QUIET)
  if(NOT GIT_EXECUTABLE OR NOT EXISTS "${source_dir}/.git")
    return()
  endif()
  foreach(name HEAD logs/HEAD packed-refs refs/tags)
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --git-path ${name}
                    WORKING_DIRECTORY ${source_dir}
                    OUTPUT_VARIABLE path RESULT_VARIABLE failed
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT failed)
      get_filename_component(path ${path} ABSOLUTE BASE_DIR ${source_dir})
      if(EXISTS ${path})
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${path})
      endif()
    endif()
  endforeach()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  isofountain_version(${SOURCE_DIR} ${FALLBACK} version)
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo ${version})
endif()
