// A name template (the command line's --name, the window's name template): the path a target gets
// below its destination folder, made of literal text, "/" for sub-folders and fields in braces.
//
//   {name}   the source's name without its extension      {ext}   the target's extension
//   {n}      the source's place in the list, from 1         {n:4}   the same, zero-padded to 4
//   {w} {h}  the target's width and height in pixels        {date}  the EXIF date taken, else
//                                                                    the file's time: YYYY-MM-DD
//
// A template whose file name (its last part) holds no {ext} gets "." and the extension added.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Exceptions.h"

// A template refused as typed; the message says why.
VESK_DECLARE_EXCEPTION(ENameTemplate, Exception);

// What the fields of a template stand for, for one source.
struct TNameValues {
    std::string Name;
    std::string Extension;  // without its dot; may be empty (an LZ target of a name without one)
    uint64_t Counter = 0;
    int64_t Width = 0;
    int64_t Height = 0;
    std::string Date;
};

class TNameTemplate {
public:
    // Raises ENameTemplate for an empty template, an unknown field, an unbalanced brace, an absolute path, an empty folder
    // name, or a "." or ".." folder: a target's path stays below the destination.
    static TNameTemplate Parse(const std::string& text);

    // Whether the template needs the target's size ({w} or {h}), or the date ({date}).
    bool UsesSize() const { return usesSize_; }
    bool UsesDate() const { return usesDate_; }

    // The relative path of a target. A field's value can still make a part of it empty, "." or
    // ".." (a source named "..jpg"): IsSafeRelativePath tells.
    std::string Expand(const TNameValues& values) const;

    const std::string& Text() const { return text_; }

private:
    enum class TField { None, Name, Extension, Counter, Width, Height, Date };
    struct TPiece {
        TField Field = TField::None;
        std::string Text;  // the literal text of a piece without a field
        int Digits = 0;    // {n:digits}
    };

    std::string text_;
    std::vector<TPiece> pieces_;
    bool usesSize_ = false;
    bool usesDate_ = false;
    bool extensionAdded_ = true;
};

// Whether path is relative and each of its "/"-separated parts is a name: none empty, "." or "..".
bool IsSafeRelativePath(const std::string& path);
