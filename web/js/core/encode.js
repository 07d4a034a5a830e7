// The size-ceiling quality search (fitQuality, with an injected encode step) and extOfBlob.
