#pragma once
// The inbound and outbound query windows print through the print dialogs,
// the 58 mm form and the serial receipt, which they may not see: the shell
// hands them over.
void ConnectDetailPrints();
