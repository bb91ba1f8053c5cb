#pragma once

class TsTool;

// Fills the common tools module's image list from the widget style's standard icons.
void LoadStandardImages(TsTool &tool);
