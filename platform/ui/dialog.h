#pragma once
// Dialog geometry: the dialogs are laid out in dialog units of an 8-point dialog font, whose
// base units are 6 x 13 pixels (a horizontal unit is a quarter, a vertical one an eighth).
inline int DialogUnitsX(int units) {
    return units * 3 / 2;
}
inline int DialogUnitsY(int units) {
    return units * 13 / 8;
}
