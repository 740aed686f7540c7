# Runs after the LV2 helper has written the bundle's data: copies our own
# statements into the bundle and points the manifest at them.
file(COPY_FILE ${DATA} ${BUNDLE}/kivander.ttl)
file(APPEND ${BUNDLE}/manifest.ttl "\n<${URI}> <http://www.w3.org/2000/01/rdf-schema#seeAlso> <kivander.ttl> .\n")

# The factory presets' addresses end in their number. Hosts that list
# presets in the order of their addresses as text would put ":preset10"
# ("user") second, so the numbers get two digits. A session saved before
# keeps its sound and settings (they are the plug-in's state); only its note
# of the preset last chosen no longer matches one.
file(READ ${BUNDLE}/manifest.ttl manifest)
string(REGEX REPLACE "(:preset)([0-9])>" "\\10\\2>" manifest "${manifest}")
file(WRITE ${BUNDLE}/manifest.ttl "${manifest}")
