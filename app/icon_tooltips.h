// Status and result icons explain themselves: an icon that takes failurePicture or
// attentionPicture shows the log lines of the operation it failed in, one that takes
// successPicture says when it succeeded. Works for every handler that copies those pictures.
#pragma once

class TForm1;

void installIconTooltips(TForm1& form);
void removeIconTooltips();
