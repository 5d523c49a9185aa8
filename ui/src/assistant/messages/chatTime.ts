import dayjs from 'dayjs'

// Local time under a bubble.
export const chatTime = (value: dayjs.ConfigType) => dayjs(value).format('YYYY-MM-DD HH:mm')
