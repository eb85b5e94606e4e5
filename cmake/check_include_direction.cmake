# Checks that no include reaches up a layer. Run as: cmake -DSOURCE_DIR=<repo> -P <this file>
#
# The layers, lowest first. A file may include its own layer and the ones listed before it.
set(LAYERS
  "common/painter"   # the painting framework
  "common/qt"        # the shared Qt front end
  "halvane")         # the program
# Qt Widgets is the front end's: the framework names none of its headers.
set(FRAMEWORK_FORBIDDEN_REGEX "^<(QtWidgets/|QApplication>|QWidget>|QMessageBox>|QGesture>|QDesktopWidget>)")

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

list(LENGTH LAYERS _count)
math(EXPR _last "${_count} - 1")
set(_violations "")
foreach(_rank RANGE ${_last})
  list(GET LAYERS ${_rank} _layer)
  file(GLOB_RECURSE _files "${SOURCE_DIR}/src/${_layer}/*.h" "${SOURCE_DIR}/src/${_layer}/*.cpp")
  foreach(_file ${_files})
    file(RELATIVE_PATH _rel "${SOURCE_DIR}/src" "${_file}")
    file(STRINGS "${_file}" _includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(_line ${_includes})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*" "" _target "${_line}")
      string(REGEX REPLACE "//.*" "" _target "${_target}")
      string(STRIP "${_target}" _target)
      if(_rank EQUAL 0 AND _target MATCHES "${FRAMEWORK_FORBIDDEN_REGEX}")
        list(APPEND _violations "src/${_rel}: ${_target} (Qt Widgets)")
      endif()
      string(REGEX REPLACE "^[<\"]([^>\"]*)[>\"]$" "\\1" _path "${_target}")
      if(_rank LESS _last)
        math(EXPR _above "${_rank} + 1")
        foreach(_up RANGE ${_above} ${_last})
          list(GET LAYERS ${_up} _upper)
          string(FIND "${_path}" "${_upper}/" _at)
          if(_at EQUAL 0)
            list(APPEND _violations "src/${_rel}: ${_target} (reaches up to ${_upper}/)")
          endif()
        endforeach()
      endif()
    endforeach()
  endforeach()
endforeach()

if(_violations)
  list(LENGTH _violations _n)
  string(REPLACE ";" "\n  " _text "${_violations}")
  message(FATAL_ERROR "Includes that reach up a layer (${LAYERS}):\n  ${_text}")
endif()
message(STATUS "Every include keeps the direction ${LAYERS}")
