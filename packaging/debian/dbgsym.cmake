# SPDX-License-Identifier: GPL-3.0-or-later
# Run by cpack on the packages it made: its debug-symbols package (.ddeb) lists absolute
# build paths in md5sums, ships the debug files executable and has no documentation. It is
# remade here as Debian's own dbgsym packages are: md5sums of the packaged paths, files
# 0644 and folders 0755 whatever the umask, /usr/share/doc/NAME-dbgsym a link to the
# documentation of the package it serves.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    if(NOT package MATCHES "\\.ddeb$")
        continue()
    endif()
    set(tree "${package}.tree")
    file(REMOVE_RECURSE "${tree}")
    execute_process(COMMAND dpkg-deb -R "${package}" "${tree}" RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "dpkg-deb -R ${package} failed")
    endif()

    file(MAKE_DIRECTORY "${tree}/usr/share/doc")
    file(CREATE_LINK "${CPACK_PACKAGE_NAME}"
         "${tree}/usr/share/doc/${CPACK_PACKAGE_NAME}-dbgsym" SYMBOLIC)

    set(sums "")
    file(GLOB_RECURSE folders LIST_DIRECTORIES true "${tree}/usr/*")
    foreach(folder IN ITEMS "${tree}" "${tree}/usr" LISTS folders)
        if(IS_DIRECTORY "${folder}")
            file(CHMOD "${folder}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
                 GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
        endif()
    endforeach()
    file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${tree}" "${tree}/usr/*")
    list(SORT files)
    foreach(file IN LISTS files)
        if(IS_SYMLINK "${tree}/${file}")
            continue()
        endif()
        file(CHMOD "${tree}/${file}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
        file(MD5 "${tree}/${file}" sum)
        string(APPEND sums "${sum}  ${file}\n")
    endforeach()
    file(WRITE "${tree}/DEBIAN/md5sums" "${sums}")
    file(GLOB control "${tree}/DEBIAN/*")
    file(CHMOD ${control} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

    file(REMOVE "${package}")
    execute_process(COMMAND dpkg-deb --root-owner-group -Zgzip --build "${tree}" "${package}"
                    OUTPUT_QUIET RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "dpkg-deb --build ${package} failed")
    endif()
    file(REMOVE_RECURSE "${tree}")
endforeach()
