#pragma once

class QWidget;

// The mouse wheel no longer changes values in the cell editors of the window's grids (also
// those opened later); over an editor it scrolls the grid.
void SwitchOffMouseWheel(QWidget *window);
