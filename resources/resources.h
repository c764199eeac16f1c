// Images compiled into the program: the skin sprite sheet (168 x 40, 8-bit
// BMP with its colour table) and the small program icon (16 x 16, same form).
#pragma once

extern const unsigned char vx_skin_bmp[];
extern const unsigned vx_skin_bmp_size;
extern const unsigned char vx_icon_small_bmp[];
extern const unsigned vx_icon_small_bmp_size;
