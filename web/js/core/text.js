// Template text: wrapTextLines (injected measure step), parsePriceNumber, discountPercent.
