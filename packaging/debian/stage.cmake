# SPDX-License-Identifier: GPL-3.0-or-later
# Run by cpack on the staged tree before the Debian package is made from it: what Debian
# asks of a package but a plain "cmake --install" should not do (compressed manual pages,
# the copyright file and changelog under /usr/share/doc, modes that do not depend on the
# builder's umask).
set(root "${CPACK_TEMPORARY_DIRECTORY}")
set(name "${CPACK_PACKAGE_NAME}")
set(debian "${CPACK_QM_DEBIAN_DIR}")
if(NOT IS_DIRECTORY "${root}/usr")
    message(FATAL_ERROR "no staged tree at ${root}/usr")
endif()

# A package whose version the changelog does not know would ship a stale changelog.
file(STRINGS "${debian}/changelog" top LIMIT_COUNT 1)
set(version "${CPACK_PACKAGE_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")
if(NOT top MATCHES "^${name} \\(${version}\\) ")
    message(FATAL_ERROR "${debian}/changelog does not start with an entry for ${name} "
            "${version}: add one at its top before packaging")
endif()

function(gzip_to source target)
    execute_process(COMMAND gzip -9nc "${source}" OUTPUT_FILE "${target}"
                    RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "gzip ${source} failed")
    endif()
endfunction()

file(GLOB pages "${root}/usr/share/man/man*/*")
foreach(page IN LISTS pages)
    if(NOT page MATCHES "\\.gz$")
        gzip_to("${page}" "${page}.gz")
        file(REMOVE "${page}")
    endif()
endforeach()

# What Debian's own stripping drops besides the symbols: the compiler's version notes.
find_program(objcopy objcopy REQUIRED)
file(GLOB programs "${root}/usr/bin/*")
foreach(program IN LISTS programs)
    file(READ "${program}" magic LIMIT 4 HEX)
    if(NOT magic STREQUAL "7f454c46")
        continue()
    endif()
    execute_process(COMMAND "${objcopy}" --remove-section=.comment "${program}"
                    RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "objcopy --remove-section=.comment ${program} failed")
    endif()
endforeach()

set(doc "${root}/usr/share/doc/${name}")
file(MAKE_DIRECTORY "${doc}" "${root}/usr/share/lintian/overrides")
file(COPY_FILE "${debian}/copyright" "${doc}/copyright")
gzip_to("${debian}/changelog" "${doc}/changelog.Debian.gz")
file(COPY_FILE "${debian}/lintian-overrides" "${root}/usr/share/lintian/overrides/${name}")

# Files and folders as Debian wants them whatever the umask was: programs 0755, data 0644.
file(GLOB_RECURSE entries LIST_DIRECTORIES true "${root}/usr/*")
foreach(entry IN ITEMS "${root}/usr" LISTS entries)
    if(IS_DIRECTORY "${entry}" AND NOT IS_SYMLINK "${entry}")
        file(CHMOD "${entry}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
             GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    elseif(NOT IS_SYMLINK "${entry}")
        execute_process(COMMAND test -x "${entry}" RESULT_VARIABLE not_executable)
        if(not_executable)
            file(CHMOD "${entry}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
        else()
            file(CHMOD "${entry}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
                 GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
        endif()
    endif()
endforeach()
