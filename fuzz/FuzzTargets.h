#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The fuzz targets: each takes one input as bytes, feeds it to a reader of outside input
// through the program's own entry points, and aborts when a promise is broken (a file
// outside the scratch folder, two readers that disagree). libFuzzer calls them through
// FuzzMain.cpp; the replay test (Replay.cpp) calls them over the stored inputs in every
// test run, built with the ordinary compiler.
#include <cstddef>
#include <cstdint>
#include <string>

namespace qm::fuzz {

// LoadDat on the bytes as a DAT file, then the DAT view filled from the catalogue.
int DatReader(const uint8_t* data, size_t size);
// The bytes as QMignore.ini: loaded, asked IsIgnored, saved through the editor's save and
// loaded again, which must give the same entries.
int IgnoreList(const uint8_t* data, size_t size);
// The bytes as a -makedat job file: parsed, and when its target and folders stay inside the
// scratch folder, carried out there.
int JobFile(const uint8_t* data, size_t size);
// The bytes as a zip: opened, listed, every entry located and read, the scan's and the
// builder's reading compared with the listing, and everything extracted into a scratch
// folder that nothing may leave.
int ZipReader(const uint8_t* data, size_t size);

// The bytes as the settings and material of a deflate stream (its first eight: how many pieces
// to split it in, level, strategy, size, kind of data, seed; the rest: data, and bits to flip
// in the stream): the
// stream inflated in parts and in one piece, which must agree, and never sound in parts
// where the one piece finds a fault.
int Inflate(const uint8_t* data, size_t size);

// The bytes as a catalogue file (any form, as LoadDat tells it), then written as an XML
// datafile, or in the other bracketed dialect, and read again: the same catalogue. A broken
// file must say where and change nothing.
int XmlDat(const uint8_t* data, size_t size);
int CmproDat(const uint8_t* data, size_t size);

struct Target {
    const char* name;
    int (*run)(const uint8_t*, size_t);
};
inline constexpr Target kTargets[] = {
    {"dat", DatReader}, {"ignore", IgnoreList}, {"job", JobFile},     {"zip", ZipReader},
    {"xmldat", XmlDat}, {"cmprodat", CmproDat}, {"inflate", Inflate},
};

// A folder of this process's own, made at the first call and removed at exit.
const std::string& ScratchFolder();
// Writes the input as the file `name` in the scratch folder; returns its path.
std::string WriteInput(const std::string& name, const uint8_t* data, size_t size);
// Stops the run: a promise was broken. libFuzzer keeps the input that did it.
[[noreturn]] void Broken(const std::string& what);

} // namespace qm::fuzz
