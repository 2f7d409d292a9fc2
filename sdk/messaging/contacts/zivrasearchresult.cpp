#include "messaging/contacts/zivrasearchresult.h"

ZivraSearchResult::ZivraSearchResult(QObject *parent)
    : QObject(parent)
{ }

ZivraSearchResult::~ZivraSearchResult() = default;
