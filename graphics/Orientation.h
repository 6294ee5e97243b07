// The eight EXIF orientations (tag 0x0112): where a picture's stored first row and first column
// belong when it is shown upright, and the turn that makes the stored pixels upright.
#pragma once

class TBitmap;

// 1 upright; 2 mirrored left to right; 3 turned half round; 4 mirrored top to bottom; 5 mirrored
// along the top-left diagonal; 6 stored a quarter turn anticlockwise (shown turned clockwise);
// 7 mirrored along the top-right diagonal; 8 stored a quarter turn clockwise.
constexpr int MinOrientation = 1;
constexpr int MaxOrientation = 8;

inline bool IsOrientation(int value)
{
    return value >= MinOrientation && value <= MaxOrientation;
}

// Orientations 5 to 8 exchange width and height.
inline bool OrientationSwapsSides(int orientation)
{
    return orientation >= 5 && orientation <= MaxOrientation;
}

// Turns bitmap's stored pixels upright. Orientation 1 and values outside 1..8 leave it as it is.
// Pictures of fewer than 8 bits per pixel come out as 8 bits with the same colour table.
void TurnUpright(TBitmap& bitmap, int orientation);
