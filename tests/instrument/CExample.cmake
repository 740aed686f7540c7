# Compiles the C example as a user would, runs it, and compares its samples
# with kivander-render's for the same settings.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
get_filename_component(libdir ${LIBRARY} DIRECTORY)
execute_process(COMMAND cc -std=c99 -Wall -Wextra -Wpedantic -Werror ${SOURCE} -I${INCLUDE} -L${libdir} -lkivander
                        -Wl,-rpath,${libdir} -o ${WORK}/render-wav
                RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "the C example does not compile")
endif()
execute_process(COMMAND ${WORK}/render-wav ${WORK}/c.wav RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "the C example failed")
endif()
execute_process(COMMAND ${RENDER} --program bonfire --seconds 10 --seed 7 --x 0.5 --y 0.5 --rate 48000 --block 512
                        --format float --out ${WORK}/render.wav RESULT_VARIABLE failed OUTPUT_QUIET)
if(failed)
    message(FATAL_ERROR "kivander-render failed")
endif()
# The same samples: the data chunks are equal (the headers differ in form).
execute_process(COMMAND /usr/bin/python3 -c "
import sys
def data(path):
    b = open(path, 'rb').read()
    at = 12
    while at + 8 <= len(b):
        size = int.from_bytes(b[at + 4:at + 8], 'little')
        if b[at:at + 4] == b'data':
            return b[at + 8:at + 8 + size]
        at += 8 + size + (size & 1)
    sys.exit(path + ': no data chunk')
c, r = data(sys.argv[1]), data(sys.argv[2])
sys.exit(0 if c == r and len(c) == 10 * 48000 * 8 else 'the samples differ: %d and %d bytes' % (len(c), len(r)))
" ${WORK}/c.wav ${WORK}/render.wav RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "the C example's samples differ from kivander-render's")
endif()
message(STATUS "the C example renders kivander-render's samples")
