# SPDX-License-Identifier: GPL-3.0-or-later
# Writes OUT, a C++ source with the text of every preset file in DIR (by
# file name) for the upmix plug-in of the LV2 bundle, which reads them when
# it is loaded and carries no files of its own.
#   cmake -DDIR=presets -DOUT=EmbeddedPresets.cpp -P EmbedPresets.cmake
file(GLOB files ${DIR}/*.json)
list(SORT files)
set(body "")
foreach(file ${files})
  get_filename_component(name ${file} NAME)
  file(READ ${file} text)
  string(APPEND body "    {\"${name}\", R\"qfpreset(${text})qfpreset\"},\n")
endforeach()
file(WRITE ${OUT}.part "// Generated at build time from the preset files.\n#include \"UpmixPresets.h\"\n\n"
  "namespace quillfen::lv2 {\n\nnamespace {\nconstexpr EmbeddedPreset kEmbedded[] = {\n${body}};\n}  // namespace\n\n"
  "std::span<const EmbeddedPreset> embeddedPresets() { return kEmbedded; }\n\n}  // namespace quillfen::lv2\n")
file(COPY_FILE ${OUT}.part ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.part)
